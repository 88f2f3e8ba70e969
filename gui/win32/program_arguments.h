// SPDX-License-Identifier: MIT
#pragma once
// The window programs' command line, read as wide text (any path works)
// and handed on as UTF-8, with `--trace-file FILE` taken out of it: that
// file, opened for appending, becomes the trace's sink for the process.
#include <optional>
#include <string>
#include <vector>

namespace tavix {

// The arguments after the program's name, without --trace-file and its
// file; nullopt when the file cannot be opened (a message box captioned
// `program` has said why).
std::optional<std::vector<std::string>> ArgumentsAfterTraceFile(const wchar_t* program);

}  // namespace tavix
