// SPDX-License-Identifier: MIT
#pragma once
// The trace comes in pieces (a line feed before a line, a line in two
// calls); the sinks that write whole lines gather them here.
#include <string>
#include <string_view>
#include <utility>

namespace tavix {

class TraceLineJoiner {
 public:
  // Adds `text`; calls `line` with each line it completes, without its
  // line feed.
  template <class OnLine>
  void Add(std::string_view text, OnLine&& line) {
    pending_ += text;
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      line(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
    }
  }
  // What came after the last line feed, taken.
  std::string TakeRest() { return std::exchange(pending_, {}); }

 private:
  std::string pending_;
};

}  // namespace tavix
