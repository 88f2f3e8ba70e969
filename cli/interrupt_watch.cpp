// SPDX-License-Identifier: MIT
#include "cli/interrupt_watch.h"

#include <atomic>
#include <csignal>
#include <mutex>

#include "channel/report_channel.h"
#include "cli/cli_text.h"
#include "cli/interrupt_press.h"

namespace tavix::cli {
namespace {

// Touched from a signal handler on Linux: lock-free atomics only.
static_assert(std::atomic<int>::is_always_lock_free, "the Ctrl+C handler needs lock-free atomics");

std::atomic<bool> armed{false};
std::atomic<int> presses{0};  // since the watch was armed or disarmed
std::atomic<int> taken{0};
std::atomic<int> lastSignal{SIGINT};
// Written before the handler is installed, only read by it.
InterruptLines lines;

// The session's channel; the relay of presses (a thread) reaches it under
// the lock, so the session never ends under an interrupt.
std::mutex watchedMutex;
ReportChannel* watched = nullptr;

}  // namespace

const InterruptLines& TheInterruptLines() { return lines; }

void MakeInterruptLines(const Catalog& catalog) {
  // Once: the handler may already be reading them.
  if (!lines.cancelling.empty()) return;
  const auto line = [&](const char* key) { return "\ntavix-upgrade-cli: " + Say(key, catalog) + "\n"; };
  lines.cancelling = line(N_("cancelling the upgrade…"));
  lines.stillCancelling = line(
      N_("still cancelling (the unit is told and the scratch file removed); press Ctrl+C once more to quit at once"));
  lines.terminated = line(N_("terminated"));
  lines.hungUp = line(N_("hung up"));
  lines.interrupted = line(N_("interrupted"));
}

PressAction QueueInterruptPress(int signal) {
  lastSignal.store(signal);
  const int count = presses.fetch_add(1) + 1;
  if (armed.load()) return count == 1 ? PressAction::Cancel : count == 2 ? PressAction::StillGoing : PressAction::Quit;
  return count == 1 ? PressAction::Stop : PressAction::Quit;
}

void DisarmInterrupts() { armed.store(false); }

// A new state starts its own count: the first press after a run ends the
// program, the first press of a run is its Cancel.
void ArmInterrupts(bool on) {
  armed.store(on);
  presses.store(0);
  taken.store(0);
}

bool InterruptsArmed() { return armed.load(); }

bool TakeInterrupt() {
  int now = taken.load();
  while (now < presses.load())
    if (taken.compare_exchange_weak(now, presses.load())) return true;
  return false;
}

bool InterruptPending() { return taken.load() < presses.load(); }

int LastInterruptSignal() { return lastSignal.load(); }

void WatchChannel(ReportChannel* channel) {
  std::lock_guard lock(watchedMutex);
  watched = channel;
}

void InterruptWatchedChannel() {
  std::lock_guard lock(watchedMutex);
  if (watched) watched->InterruptInputWait();
}

}  // namespace tavix::cli
