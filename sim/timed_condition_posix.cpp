// SPDX-License-Identifier: MIT
#include <condition_variable>
#include <mutex>

#include "sim/timed_condition.h"

namespace tavix {

struct TimedCondition::State {
  std::mutex mutex;
  std::condition_variable changed;
};

TimedCondition::TimedCondition() : state_(std::make_unique<State>()) {}
TimedCondition::~TimedCondition() = default;

void TimedCondition::lock() { state_->mutex.lock(); }
void TimedCondition::unlock() { state_->mutex.unlock(); }

void TimedCondition::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  // The caller holds the mutex: adopt it for the wait and hand it back.
  std::unique_lock lock(state_->mutex, std::adopt_lock);
  state_->changed.wait_until(lock, deadline);
  lock.release();
}

void TimedCondition::NotifyAll() { state_->changed.notify_all(); }

}  // namespace tavix
