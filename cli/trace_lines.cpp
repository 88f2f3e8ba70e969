// SPDX-License-Identifier: MIT
#include "cli/trace_lines.h"

#include "cli/terminal_text.h"

namespace tavix::cli {

// Runs with mutex_ already held by Add or Flush; locking it again here would deadlock, since
// std::mutex is not recursive.
void TraceLines::WriteLine(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  const std::string shown = "trace: " + TerminalText(line) + "\n";
  std::fputs(shown.c_str(), out_);
  std::fflush(out_);
}

void TraceLines::Add(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.Add(text, [this](std::string_view line) { WriteLine(line); });
}

void TraceLines::Flush() {
  std::lock_guard lock(mutex_);
  // An empty rest is dropped by WriteLine, so no bare "trace: " appears.
  WriteLine(lines_.TakeRest());
}

}  // namespace tavix::cli
