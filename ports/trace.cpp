// SPDX-License-Identifier: MIT
#include "ports/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "ports/trace_output.h"

namespace tavix {
namespace {

std::mutex sinkMutex;
TraceSink installedSink;

}  // namespace

void SetTraceSink(TraceSink sink) {
  std::lock_guard lock(sinkMutex);
  installedSink = std::move(sink);
}

// The sink runs with sinkMutex held, so lines from several threads reach it one at a time. A sink
// must not call Trace or SetTraceSink itself, as the mutex is not recursive.
void Trace(std::string_view line) {
  std::lock_guard lock(sinkMutex);
  if (installedSink)
    installedSink(line);
  else
    WriteSystemTrace(line);
}

void TraceF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its argument list, so it gets a copy and args stays fresh for the
  // second pass.
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator: "%d" with 42 measures 2, and the call may write 3.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Trace(text);
}

}  // namespace tavix
