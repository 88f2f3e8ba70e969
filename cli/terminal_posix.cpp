/*
 * Asks isatty about the descriptor beneath the stream.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace tavix::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace tavix::cli
