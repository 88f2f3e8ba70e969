#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "sim/hotplug_signal.h"

namespace tavix {

HotplugSignal::HotplugSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

HotplugSignal::~HotplugSignal() {
  if (fd_ >= 0) close(fd_);
}

void HotplugSignal::Raise() {
  const std::uint64_t one = 1;
  if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
    // The counter cannot overflow with one increment per event; nothing to do.
  }
}

void HotplugSignal::Clear() {
  std::uint64_t count = 0;
  if (fd_ >= 0 && read(fd_, &count, sizeof count) < 0) {
    // EAGAIN: nothing was raised.
  }
}

int HotplugSignal::Fd() const { return fd_; }
void* HotplugSignal::WaitHandle() const { return nullptr; }

}  // namespace tavix
