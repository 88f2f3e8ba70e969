// SPDX-License-Identifier: MIT
#include "ports/trace_file.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace tavix {
namespace {

std::tm UtcTime(std::time_t seconds) {
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  return parts;
}

std::FILE* OpenForAppending(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace

std::string TraceTimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::tm parts = UtcTime(system_clock::to_time_t(now));
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  char stamp[40] = {};
  std::snprintf(stamp, sizeof stamp, "%s.%03dZ", text, static_cast<int>(millis));
  return stamp;
}

std::shared_ptr<TraceFile> TraceFile::Open(const std::filesystem::path& path, std::string& error) {
  std::FILE* file = OpenForAppending(path);
  if (!file) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::shared_ptr<TraceFile>(new TraceFile(file));
}

TraceFile::~TraceFile() {
  WriteLine(lines_.TakeRest());
  std::fclose(file_);
}

void TraceFile::WriteLine(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::string stamped = TraceTimeStamp() + " " + std::string(line) + "\n";
  std::fputs(stamped.c_str(), file_);
  // Flushed at once: the trace is read after a crash or a hang too.
  std::fflush(file_);
}

void TraceFile::Add(std::string_view text) {
  std::lock_guard lock(mutex_);
  lines_.Add(text, [this](std::string_view line) { WriteLine(line); });
}

TraceSink TraceFile::Sink() {
  return [file = shared_from_this()](std::string_view line) { file->Add(line); };
}

}  // namespace tavix
