// SPDX-License-Identifier: MIT
#include "cli/help_fit.h"

#include "cli/text_width.h"

namespace tavix::cli {
namespace {

void Append(std::string& out, std::string_view text, int width) {
  for (const std::string& line : WrapText(text, width)) out += line + "\n";
}

}  // namespace

std::string FitHelp(std::string_view help, int width) {
  if (width <= 0) return std::string(help);
  std::string out;
  for (std::size_t start = 0; start < help.size();) {
    std::size_t end = help.find('\n', start);
    if (end == std::string_view::npos) end = help.size();
    const std::string_view line = help.substr(start, end - start);
    start = end + 1;
    if (DisplayWidth(line) <= width) {
      out += std::string(line) + "\n";
      continue;
    }
    // "  NAME    DESCRIPTION": the name column ends at the first run of two
    // blanks after the indent.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t gap = line.find("  ", indent);
    const std::size_t text = gap == std::string_view::npos ? gap : line.find_first_not_of(' ', gap);
    if (indent == 0 || text == std::string_view::npos) {
      // A description the parser put below a long name, in its own column.
      if (indent * 2 > static_cast<std::size_t>(width))
        Append(out, std::string(4 + 2, ' ') + std::string(line.substr(indent)), width);
      else
        Append(out, line, width);
      continue;
    }
    Append(out, line.substr(0, gap), width);
    Append(out, std::string(indent + 4, ' ') + std::string(line.substr(text)), width);
  }
  return out;
}

}  // namespace tavix::cli
