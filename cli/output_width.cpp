// SPDX-License-Identifier: MIT
#include "cli/output_width.h"

#include <cstdlib>

#include "cli/console_platform.h"
#include "cli/output_check.h"
#include "cli/text_width.h"

namespace tavix::cli {
namespace {

int widthOption = 0;

// COLUMNS as a number of columns; 0 when unset or no positive number.
int ColumnsVariable() {
  const char* value = std::getenv("COLUMNS");
  if (!value || !*value) return 0;
  char* end = nullptr;
  const long columns = std::strtol(value, &end, 10);
  return *end == '\0' && columns > 0 && columns <= 10000 ? static_cast<int>(columns) : 0;
}

}  // namespace

void SetWidthOption(int columns) { widthOption = columns; }

int OutputWidth(std::FILE* stream) {
  if (widthOption > 0) return widthOption;
  if (const int columns = ColumnsVariable()) return columns;
  return IsTerminal(stream) ? TerminalColumns(stream) : 0;
}

std::string FitToWidth(std::string_view text, std::FILE* stream) {
  std::string fitted;
  for (const std::string& line : WrapText(text, OutputWidth(stream))) fitted += line + "\n";
  return fitted;
}

void PrintLine(std::FILE* stream, std::string_view text) {
  std::fputs(FitToWidth(text, stream).c_str(), stream);
  std::fflush(stream);
  CheckOutput(stream);
}

}  // namespace tavix::cli
