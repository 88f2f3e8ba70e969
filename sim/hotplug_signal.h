#pragma once
// The simulated backend's wake-up for hotplug events: raised when an event
// is queued, cleared when the events are read. Waiters block on it in the
// platform's own way: a descriptor for poll() on Linux (an eventfd), an
// event object for WaitForSingleObject on Windows. One implementation per
// platform.
namespace tavix {

class HotplugSignal {
 public:
  HotplugSignal();
  ~HotplugSignal();
  HotplugSignal(const HotplugSignal&) = delete;
  HotplugSignal& operator=(const HotplugSignal&) = delete;

  void Raise();
  void Clear();
  // The descriptor readable while raised; -1 where the platform has none.
  int Fd() const;
  // The event object signalled while raised; null where the platform has none.
  void* WaitHandle() const;

 private:
  int fd_ = -1;
  void* event_ = nullptr;
};

}  // namespace tavix
