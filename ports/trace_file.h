// SPDX-License-Identifier: MIT
#pragma once
// `--trace-file FILE`: the diagnostic trace appended to a file, for a user
// to send to support. The engine writes its lines with line feeds before
// and after and sometimes in pieces; the file gets whole lines, blank ones
// dropped, each after the time (UTC, to the millisecond) it was completed.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ports/trace.h"
#include "ports/trace_lines.h"

namespace tavix {

class TraceFile : public std::enable_shared_from_this<TraceFile> {
 public:
  // Opens `path` for appending (made if missing); null with `error` set
  // when it cannot be opened.
  static std::shared_ptr<TraceFile> Open(const std::filesystem::path& path, std::string& error);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  // Called from any thread.
  void Add(std::string_view text);
  // A sink for SetTraceSink; it keeps the file open for as long as it is
  // installed.
  TraceSink Sink();

 private:
  explicit TraceFile(std::FILE* file) : file_(file) {}
  void WriteLine(std::string_view line);

  std::FILE* file_;
  std::mutex mutex_;
  TraceLineJoiner lines_;
};

// "2027-01-01T18:24:47.123Z": the time stamp before each line.
std::string TraceTimeStamp();

}  // namespace tavix
