// SPDX-License-Identifier: MIT
#include "ports/text.h"

#include <cctype>

namespace tavix {

std::string FormatText(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  std::size_t nextArg = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    const char c = format[at];
    if (c != '%' || at + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[at + 1] == '%') {
      out += '%';
      ++at;
      continue;
    }
    // "%s", or "%N$s" with N counted from 1.
    std::size_t end = at + 1;
    std::size_t position = 0;
    while (end < format.size() && std::isdigit(static_cast<unsigned char>(format[end])))
      position = position * 10 + static_cast<std::size_t>(format[end++] - '0');
    const bool positional = position > 0 && end + 1 < format.size() && format[end] == '$' && format[end + 1] == 's';
    const bool plain = end == at + 1 && format[end] == 's';
    if (!positional && !plain) {
      out += c;
      continue;
    }
    const std::size_t index = positional ? position - 1 : nextArg++;
    if (index < args.size()) out += args[index];
    at = positional ? end + 1 : end;
  }
  return out;
}

}  // namespace tavix
