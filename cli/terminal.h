#pragma once
// Whether output goes to a terminal (the progress bar is redrawn in place
// there). One implementation per platform.
#include <cstdio>

namespace tavix::cli {

bool IsTerminal(std::FILE* stream);

}  // namespace tavix::cli
