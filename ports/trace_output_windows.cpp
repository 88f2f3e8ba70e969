// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>

#include "ports/trace_output.h"

namespace tavix {

// The debugger's output (DebugView and the like), which takes 8-bit text.
void WriteSystemTrace(std::string_view line) { OutputDebugStringA(std::string(line).c_str()); }

}  // namespace tavix
