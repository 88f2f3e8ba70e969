// SPDX-License-Identifier: MIT
#pragma once
// Paths travel through the program as UTF-8 text: the command line is read
// as UTF-8, the Windows dialog's wide texts are converted to it. A narrow
// string given to std::filesystem is converted with the C library's locale,
// which on Windows is not UTF-8 and turns every character beyond ASCII into
// another (a file in "Zürich" is then not found). These convert explicitly,
// the same on every platform.
#include <filesystem>
#include <string>
#include <string_view>

namespace tavix {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tavix
