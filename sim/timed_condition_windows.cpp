// SPDX-License-Identifier: MIT
#include <windows.h>
// after windows.h
#include <timeapi.h>

#include "sim/timed_condition.h"

namespace tavix {

// The system's slim lock and condition variable: a timed wait ends within
// the system timer's resolution of its time (the MinGW build's
// std::condition_variable adds about a millisecond to each).
struct TimedCondition::State {
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

// While a simulated device exists the system timer ticks every
// millisecond: at the default tick of 15.6 ms a 16-ms bus time would take
// two ticks.
TimedCondition::TimedCondition() : state_(std::make_unique<State>()) { timeBeginPeriod(1); }
TimedCondition::~TimedCondition() { timeEndPeriod(1); }

void TimedCondition::lock() { AcquireSRWLockExclusive(&state_->lock); }
void TimedCondition::unlock() { ReleaseSRWLockExclusive(&state_->lock); }

void TimedCondition::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return;
  // Whole milliseconds, rounded up, so that the wait does not end before
  // its time and leave the caller a remainder to wait again.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  const DWORD timeout = ms >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(ms);
  SleepConditionVariableSRW(&state_->changed, &state_->lock, timeout, 0);
}

void TimedCondition::NotifyAll() { WakeAllConditionVariable(&state_->changed); }

}  // namespace tavix
