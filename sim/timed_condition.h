// SPDX-License-Identifier: MIT
#pragma once
// A mutex and its condition variable in one, for the simulated unit's
// devices, whose timed waits end when their time is up and not a
// millisecond later. The unit's bus and flash times are waits of a few
// milliseconds each, one after another for every block, so a wait that
// ends late slows the whole transfer the model describes. One
// implementation per platform: the standard library's on Linux; on Windows
// the system's own slim lock and condition variable, since the standard
// condition variable of the MinGW build ends its timed waits about a
// millisecond late.
#include <chrono>
#include <memory>

namespace tavix {

class TimedCondition {
 public:
  TimedCondition();
  ~TimedCondition();
  TimedCondition(const TimedCondition&) = delete;
  TimedCondition& operator=(const TimedCondition&) = delete;

  // The mutex (std::unique_lock and std::lock_guard take it).
  void lock();
  void unlock();

  // With the mutex held: blocks, the mutex released meanwhile, until
  // NotifyAll or `deadline`. Like any condition wait it may return sooner;
  // the caller tests its condition and the clock again.
  void WaitUntil(std::chrono::steady_clock::time_point deadline);
  void NotifyAll();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavix
