// SPDX-License-Identifier: MIT
#pragma once
#include <filesystem>
#include <string_view>

namespace tavix::testing {

// A fresh, empty scratch directory under the temporary folder for one test:
// `stem`, the process id and the clock. Process ids come back soon under
// Wine, and a folder an earlier test could not remove must not meet this
// one.
std::filesystem::path MakeTestDirectory(std::string_view stem);

}  // namespace tavix::testing
