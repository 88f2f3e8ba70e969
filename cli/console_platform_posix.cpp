// SPDX-License-Identifier: MIT
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "cli/console_platform.h"

namespace tavix::cli {

// A reader that goes away (`| head`) must not kill the program mid-transfer
// with SIGPIPE: the failed write is seen instead (output_check.h), and a run
// is cancelled the orderly way.
void PrepareConsole() { std::signal(SIGPIPE, SIG_IGN); }

void RestoreConsole() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  winsize size{};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// Linux hands the arguments over as the bytes the user typed.
Utf8Arguments::Utf8Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& argument : strings_) pointers_.push_back(argument.data());
}

}  // namespace tavix::cli
