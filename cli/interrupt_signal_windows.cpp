// SPDX-License-Identifier: MIT
#include <windows.h>

#include <csignal>
#include <cstdio>


#include "cli/console_platform.h"
#include "cli/interrupt_press.h"
#include "cli/interrupt_watch.h"

namespace tavix::cli {
namespace {

// Auto-reset: one wait consumes one wake-up, as draining the eventfd does.
HANDLE wakeEvent = nullptr;

// The console runs this on a thread of its own for Ctrl+C and Ctrl+Break.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  switch (QueueInterruptPress(SIGINT)) {
    case PressAction::Cancel:
      std::fputs(TheInterruptLines().cancelling.c_str(), stderr);
      break;
    case PressAction::StillGoing:
      std::fputs(TheInterruptLines().stillCancelling.c_str(), stderr);
      break;
    case PressAction::Stop:
      break;
    case PressAction::Quit:
      std::fputs(TheInterruptLines().interrupted.c_str(), stderr);
      std::fflush(stderr);
      RestoreConsole();
      ExitProcess(1);
  }
  std::fflush(stderr);
  // This thread is no signal handler: it wakes both kinds of wait itself.
  SetEvent(wakeEvent);
  InterruptWatchedChannel();
  return TRUE;
}

}  // namespace

void InstallInterruptWatch(const Catalog& catalog) {
  MakeInterruptLines(catalog);
  if (wakeEvent == nullptr) wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RemoveInterruptWatch() {
  DisarmInterrupts();
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
}

void WakeInterruptWatch() {
  if (wakeEvent) SetEvent(wakeEvent);
}

void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug) {
  if (wakeEvent == nullptr) return;
  const auto left = deadline - std::chrono::steady_clock::now();
  // Rounded up: a wait that ends a little early would only come back here.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  // A far deadline (a wait without limit) waits as long as one wait can.
  const DWORD wait = ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
  const HANDLE watched[2] = {wakeEvent, static_cast<HANDLE>(hotplug.handle)};
  // The wake-up is auto-reset: a wait that took it has cleared it.
  WaitForMultipleObjects(hotplug.handle ? 2 : 1, watched, FALSE, wait);
}

// The console's handler thread is the only one Ctrl+C reaches: nothing to
// keep from the other threads.
struct NewThreadsIgnoreInterrupts::Saved {};
NewThreadsIgnoreInterrupts::NewThreadsIgnoreInterrupts() = default;
NewThreadsIgnoreInterrupts::~NewThreadsIgnoreInterrupts() = default;

}  // namespace tavix::cli
