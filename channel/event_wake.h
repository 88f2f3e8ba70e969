// SPDX-License-Identifier: MIT
#pragma once
// A wake-up that one thread sleeps on between events, raised from any
// other; the sleep also ends when the backend's hotplug wake-up fires, so a
// session waiting for commands hears device events too. An eventfd with
// poll on Linux, an event object with WaitForMultipleObjects on Windows
// (event_wake_*.cpp).
#include <chrono>

namespace tavix {

// A backend's hotplug wake-up (HidBackend::HotplugFd on Linux,
// HotplugWaitHandle on Windows); either may be absent.
struct HotplugWake {
  int fd = -1;
  void* handle = nullptr;
};

class EventWake {
 public:
  EventWake();
  ~EventWake();
  EventWake(const EventWake&) = delete;
  EventWake& operator=(const EventWake&) = delete;

  // Ends the current or the next Wait; safe from any thread.
  void Raise();
  // Blocks until Raise, `hotplug` fires or `deadline` passes, then clears
  // the raise (`hotplug` is left for the backend to clear).
  void Wait(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug);

 private:
  int fd_ = -1;             // Linux: the eventfd
  void* event_ = nullptr;   // Windows: the event object
};

}  // namespace tavix
