#include <windows.h>

#include "sim/hotplug_signal.h"

namespace tavix {

// Manual reset: the event stays signalled for every waiter until the events
// are read.
HotplugSignal::HotplugSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HotplugSignal::~HotplugSignal() {
  if (event_) CloseHandle(event_);
}

void HotplugSignal::Raise() {
  if (event_) SetEvent(event_);
}

void HotplugSignal::Clear() {
  if (event_) ResetEvent(event_);
}

int HotplugSignal::Fd() const { return -1; }
void* HotplugSignal::WaitHandle() const { return event_; }

}  // namespace tavix
