/*
 * Gathers trace pieces under one mutex until a line feed completes a line, then writes it escaped
 * and flushes at once.
 */
#include "cli/trace_lines.h"

#include "cli/terminal_text.h"

namespace tavix::cli {

// Called with mutex_ already held; locking it again here would deadlock.
void TraceLines::WriteLine(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  const std::string shown = "trace: " + TerminalText(line) + "\n";
  std::fputs(shown.c_str(), out_);
  std::fflush(out_);
}

void TraceLines::Add(std::string_view text) {
  std::lock_guard lock(mutex_);
  pending_ += text;
  std::size_t end;
  while ((end = pending_.find('\n')) != std::string::npos) {
    WriteLine(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end + 1);
  }
}

void TraceLines::Flush() {
  std::lock_guard lock(mutex_);
  WriteLine(pending_);
  pending_.clear();
}

}  // namespace tavix::cli
