#include "cli/interrupt_watch.h"

#include <atomic>

#include "cli/interrupt_press.h"

namespace tavix::cli {
namespace {

// Touched from a signal handler on Linux: lock-free atomics only.
static_assert(std::atomic<bool>::is_always_lock_free, "the Ctrl+C handler needs lock-free atomics");

std::atomic<bool> armed{false};
std::atomic<bool> pending{false};

}  // namespace

bool QueueInterruptPress() {
  bool expected = false;
  return armed.load() && pending.compare_exchange_strong(expected, true);
}

void DisarmInterrupts() { armed.store(false); }

void ArmInterrupts(bool on) {
  armed.store(on);
  if (!on) pending.store(false);
}

bool TakeInterrupt() { return pending.exchange(false); }
bool InterruptPending() { return pending.load(); }

}  // namespace tavix::cli
