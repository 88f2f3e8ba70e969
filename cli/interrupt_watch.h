// SPDX-License-Identifier: MIT
#pragma once
// Ctrl+C (and, on Linux, SIGTERM and SIGHUP) for the console window.
//
// While armed (during an upgrade run) the first press is the "&Cancel"
// button: the console window's pump takes it as a click, "cancelling" shows
// at once, and the run ends as the window's Cancel ends it. A second press
// only says the Cancel is under way (the run removes its scratch file and
// ends within a second); a third leaves at once.
//
// Outside a run the first press ends the program at the next wait, with
// its result given (so a JSON reader gets its "result" event); a second one
// leaves at once.
//
// Every wait ends within moments of a press: the pumping waits sleep on the
// console window's wake-up (an eventfd on Linux, an event object on
// Windows), which the handler raises; the waits that take no window events
// sleep in the report channel, which the press interrupts
// (InterruptWatchedChannel) so that they pump once. The handler is a signal
// handler on Linux and a console control handler on Windows
// (interrupt_signal_*.cpp).
#include <chrono>
#include <memory>
#include <string>

#include "channel/event_wake.h"

namespace tavix {
class Catalog;
class ReportChannel;
}

namespace tavix::cli {

// The lines the Ctrl+C handler writes to stderr, each whole with its line
// breaks. A handler may not translate (gettext is no signal-safe call), so
// they are made in the user's language before it is installed.
struct InterruptLines {
  std::string cancelling;       // the first press of a run: its Cancel
  std::string stillCancelling;  // a second press while the cancel goes on
  std::string terminated, hungUp, interrupted;  // the press that quits at once, by signal
};
const InterruptLines& TheInterruptLines();
// Makes them; the platform's InstallInterruptWatch does, before its handler.
void MakeInterruptLines(const Catalog& catalog);

// Installs the Ctrl+C handler, with its lines in the language of
// `catalog`, and creates the wake-up (once).
void InstallInterruptWatch(const Catalog& catalog);
// Puts the default Ctrl+C handling back.
void RemoveInterruptWatch();

// Whether presses are Cancel clicks (during a run) or end the program.
void ArmInterrupts(bool armed);
bool InterruptsArmed();

// True once for each press not yet taken; the press is taken by the call.
bool TakeInterrupt();
// True while a press is queued and not yet taken.
bool InterruptPending();
// The signal of the last press (SIGINT for Ctrl+C on Windows).
int LastInterruptSignal();

// The channel whose input waits a press interrupts (none: no channel).
void WatchChannel(ReportChannel* channel);
// Interrupts the watched channel's input wait; not for a signal handler.
void InterruptWatchedChannel();

// Raises the wake-up; async-signal-safe and thread-safe.
void WakeInterruptWatch();
// A unit backend's hotplug wake-up, for a wait that also ends on an arrival.
using tavix::HotplugWake;

// Blocks until the wake-up is raised, a signal arrives, `hotplug` is raised
// or the deadline passes; then clears the wake-up (`hotplug` is left for
// the backend to clear).
void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline, HotplugWake hotplug = {});

// While one lives, threads started from this one never take Ctrl+C: the
// report threads and the simulator's leave it to the UI thread.
class NewThreadsIgnoreInterrupts {
 public:
  NewThreadsIgnoreInterrupts();
  ~NewThreadsIgnoreInterrupts();
  NewThreadsIgnoreInterrupts(const NewThreadsIgnoreInterrupts&) = delete;
  NewThreadsIgnoreInterrupts& operator=(const NewThreadsIgnoreInterrupts&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

}  // namespace tavix::cli
