// SPDX-License-Identifier: MIT
#pragma once
// The diagnostic trace: fixed lines for developers, read by nothing in the
// system. By default they go to the system's debug output (syslog at debug
// priority on Linux, OutputDebugStringA on Windows); the CLI's --trace sends
// them to stderr and tests capture them.
#include <functional>
#include <string_view>

namespace tavix {

using TraceSink = std::function<void(std::string_view line)>;

// Replaces the sink; an empty function restores the system default.
void SetTraceSink(TraceSink sink);

// Writes one trace line exactly as given (line feeds included).
void Trace(std::string_view line);

// printf-style trace, for the lines that carry values ("%d", "%s", "%ld").
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavix
