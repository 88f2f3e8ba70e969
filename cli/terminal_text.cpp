/*
 * Cleans text for display. TerminalText walks the bytes, copying each sequence that Utf8Length
 * accepts and escaping a single byte otherwise, so decoding resumes at the very next byte after a
 * bad one. WithoutBlanks only trims spaces and escapes nothing.
 */
#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace tavix::cli {
namespace {

// Length of the UTF-8 sequence that starts `bytes` at `i`, or 0 when none
// does (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(std::string_view bytes, std::size_t i, std::uint32_t& codePoint) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = at(i);
  std::size_t length;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC grows from 2 to 0x82 to 0x20AC.
    codePoint = (codePoint << 6) | (at(i + k) & 0x3F);
  }
  if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
      (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)))
    return 0;
  return length;
}

}  // namespace

std::string TerminalText(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = Utf8Length(bytes, i, codePoint);
    const bool control = codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
    // The length is tested first, as a broken sequence may leave a partial code point. A C1
    // control such as C2 9B loses its lead byte here; 9B then stands alone, is invalid and is
    // escaped too, giving \xC2\x9B.
    if (length == 0 || (control && codePoint != '\n' && codePoint != '\t')) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      text += escaped;
      ++i;
      continue;
    }
    text.append(bytes.substr(i, length));
    i += length;
  }
  return text;
}

std::string WithoutBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // All blanks or empty; past this a last non-blank is certain to exist.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace tavix::cli
