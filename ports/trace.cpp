// SPDX-License-Identifier: MIT
#include "ports/trace.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "ports/trace_output.h"

namespace tavix {

void Tracer::SetSink(TraceSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void Tracer::Trace(std::string_view line) const {
  std::lock_guard lock(mutex_);
  if (sink_)
    sink_(line);
  else
    WriteSystemTrace(line);
}

void Tracer::TraceF(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  Trace(text);
}

}  // namespace tavix
