// SPDX-License-Identifier: MIT
#pragma once
// The window programs' command line, read as wide text (any path works)
// and handed on as UTF-8, with `--trace-file FILE` taken out of it: that
// file, opened for appending, is where the session's trace goes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/trace_file.h"

namespace tavix {

struct ProgramArguments {
  std::vector<std::string> rest;         // after the program's name, without --trace-file FILE
  std::shared_ptr<TraceFile> traceFile;  // null without --trace-file
};

// The command line; nullopt when the trace file cannot be opened (a
// message box captioned `program` has said why).
std::optional<ProgramArguments> ArgumentsAfterTraceFile(const wchar_t* program);

}  // namespace tavix
