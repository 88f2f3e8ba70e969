// SPDX-License-Identifier: MIT
#pragma once
// Where trace lines go when no sink is installed: the system's own debug
// output. One implementation per platform.
#include <string_view>

namespace tavix {

void WriteSystemTrace(std::string_view line);

}  // namespace tavix
