// SPDX-License-Identifier: MIT
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

#include "channel/event_wake.h"

namespace tavix {

// Non-blocking, so that the read in Wait returns at once when the deadline or a hotplug event
// ended the sleep.
EventWake::EventWake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventWake::~EventWake() {
  if (fd_ >= 0) close(fd_);
}

void EventWake::Raise() {
  const std::uint64_t one = 1;
  // A full counter only means the descriptor is readable already.
  [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void EventWake::Wait(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left > std::chrono::nanoseconds::zero()) {
    // 1.5 s left is 1,500,000,000 ns, split into 1 s and 500,000,000 ns.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    pollfd watched[2] = {{fd_, POLLIN, 0}, {hotplug.fd, POLLIN, 0}};
    ppoll(watched, hotplug.fd >= 0 ? 2 : 1, &timeout, nullptr);
  }
  // Reading sets the counter back to zero, so several raises before a Wait end only one. This runs
  // even when the deadline had already passed.
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
}

}  // namespace tavix
