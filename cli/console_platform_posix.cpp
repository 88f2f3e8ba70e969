#include <unistd.h>

#include "cli/console_platform.h"

namespace tavix::cli {

void PrepareConsole() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// Linux hands the arguments over as the bytes the user typed.
Utf8Arguments::Utf8Arguments(int argc, char** argv) : strings_(argv, argv + argc) {
  for (std::string& argument : strings_) pointers_.push_back(argument.data());
}

}  // namespace tavix::cli
