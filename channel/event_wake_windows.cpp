// SPDX-License-Identifier: MIT
#include <windows.h>

#include "channel/event_wake.h"

namespace tavix {

// An auto-reset event: a Wait that it ends clears it.
EventWake::EventWake() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

EventWake::~EventWake() {
  if (event_) CloseHandle(static_cast<HANDLE>(event_));
}

void EventWake::Raise() { SetEvent(static_cast<HANDLE>(event_)); }

void EventWake::Wait(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug) {
  // Rounded up: 0.3 ms left waits 1 ms, where rounding down would give 0 and return before the
  // deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // INFINITE itself would mean no timeout, so longer waits stop one short of it.
  const DWORD wait = left.count() <= 0 ? 0 : left.count() >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(left.count());
  // The raise comes first because, with both signalled, only the lowest index is reset.
  const HANDLE watched[2] = {static_cast<HANDLE>(event_), static_cast<HANDLE>(hotplug.handle)};
  WaitForMultipleObjects(hotplug.handle ? 2 : 1, watched, FALSE, wait);
}

}  // namespace tavix
