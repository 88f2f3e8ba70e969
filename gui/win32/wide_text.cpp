// SPDX-License-Identifier: MIT
#include "gui/win32/wide_text.h"

#include <windows.h>

namespace tavix {

std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (needed <= 0) {
    // Not UTF-8: each byte is the Latin-1 character of its value (through
    // unsigned char, so 0xFC is U+00FC and not U+FFFC).
    std::wstring latin1;
    latin1.reserve(text.size());
    for (const char byte : text) latin1.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return latin1;
  }
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), needed);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  if (needed > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

}  // namespace tavix
