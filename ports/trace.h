// SPDX-License-Identifier: MIT
#pragma once
// The diagnostic trace: fixed lines for developers, read by nothing in the
// system. Each session (and each backend it uses) writes through its own
// Tracer. By default the lines go to the system's debug output (syslog at
// debug priority on Linux, OutputDebugStringA on Windows); the CLI's
// --trace sends them to stderr and tests capture them.
#include <functional>
#include <mutex>
#include <string_view>

namespace tavix {

using TraceSink = std::function<void(std::string_view line)>;

class Tracer {
 public:
  Tracer() = default;
  explicit Tracer(TraceSink sink) : sink_(std::move(sink)) {}
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Replaces the sink; an empty function restores the system default.
  void SetSink(TraceSink sink);

  // Writes one trace line exactly as given (line feeds included). Safe from
  // any thread.
  void Trace(std::string_view line) const;
  // printf-style, for the lines that carry values ("%d", "%s", "%ld").
  void TraceF(const char* format, ...) const __attribute__((format(printf, 2, 3)));

 private:
  mutable std::mutex mutex_;
  TraceSink sink_;
};

}  // namespace tavix
