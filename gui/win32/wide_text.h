// SPDX-License-Identifier: MIT
#pragma once
// The engine's texts are 8-bit, the window system's are UTF-16. Paths and the
// system's messages are UTF-8; a text that is not valid UTF-8 (odd bytes a
// unit may report) shows each byte as a Latin-1 character.
#include <string>
#include <string_view>

namespace tavix {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

}  // namespace tavix
