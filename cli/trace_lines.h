// SPDX-License-Identifier: MIT
#pragma once
// `--trace`: the engine's trace made readable on stderr. The engine writes
// its lines with line feeds before and after and sometimes in pieces; here
// they become whole lines, each prefixed "trace: ", blank ones dropped and
// unprintable bytes shown as \xHH.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "ports/trace_lines.h"

namespace tavix::cli {

class TraceLines {
 public:
  explicit TraceLines(std::FILE* out) : out_(out) {}
  ~TraceLines() { Flush(); }

  // Called from any thread.
  void Add(std::string_view text);
  // Writes a line still waiting for its line feed.
  void Flush();

 private:
  void WriteLine(std::string_view line);

  std::FILE* out_;
  std::mutex mutex_;
  TraceLineJoiner lines_;
};

}  // namespace tavix::cli
