#pragma once
// Ctrl+C (and, on Linux, SIGTERM and SIGHUP) for the console window. While armed (during an upgrade run, until
// the first press is taken), Ctrl+C is the "&Cancel" button: the press is
// queued and the window's pump takes it as a click once Cancel is enabled.
// Otherwise, or when a press is still waiting to be taken, Ctrl+C ends the
// program with exit status 1.
//
// The same wake-up (an eventfd on Linux, an event object on Windows) is the
// console window's: the Ctrl+C handler and WakeUp (from any thread) raise
// it, and the window's waits block on it. The Ctrl+C handler is a SIGINT
// handler on Linux and a console control handler on Windows
// (interrupt_signal_*.cpp).
#include <chrono>
#include <memory>

namespace tavix::cli {

// Installs the Ctrl+C handler and creates the wake-up (once).
void InstallInterruptWatch();
// Puts the default Ctrl+C handling back.
void RemoveInterruptWatch();

// Whether Ctrl+C queues a Cancel click (true) or ends the program (false).
void ArmInterrupts(bool armed);

// True once if a Ctrl+C press is queued; the press is taken by the call.
bool TakeInterrupt();
// True while a press is queued and not yet taken.
bool InterruptPending();

// Raises the wake-up; async-signal-safe and thread-safe.
void WakeInterruptWatch();
// Blocks until the wake-up is raised, a signal arrives or the deadline
// passes; then clears it.
void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline);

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
