#pragma once
// Ctrl+C, SIGTERM and SIGHUP for the console window. While armed (during an
// upgrade run, until the first one is taken), each is the "&Cancel" button:
// the press is queued and the window's pump takes it as a click once Cancel
// is enabled; a unit left half-written is worse than a program that ends a
// moment later. Otherwise, or when a press is still waiting to be taken,
// the signal ends the program with exit status 1.
//
// The same descriptor is the console window's wake-up: the signal handler
// and WakeUp (from any thread) write to it, and the window's waits block on
// it with poll().
#include <chrono>

namespace tavix::cli {

// Installs the signal handlers and creates the wake-up descriptor (once).
void InstallInterruptWatch();
// Puts the default signal handling back.
void RemoveInterruptWatch();

// Threads started while one of these lives leave the signals to the thread
// that made it (the report threads and the simulator's).
class InterruptsKeptOnThisThread {
 public:
  InterruptsKeptOnThisThread();
  ~InterruptsKeptOnThisThread();
  InterruptsKeptOnThisThread(const InterruptsKeptOnThisThread&) = delete;
  InterruptsKeptOnThisThread& operator=(const InterruptsKeptOnThisThread&) = delete;
};

// Whether Ctrl+C queues a Cancel click (true) or ends the program (false).
void ArmInterrupts(bool armed);

// True once if a Ctrl+C press is queued; the press is taken by the call.
bool TakeInterrupt();
// True while a press is queued and not yet taken.
bool InterruptPending();

// Makes the descriptor readable; async-signal-safe and thread-safe.
void WakeInterruptWatch();
// Blocks until the descriptor is readable, a signal arrives or the deadline
// passes; then drains it.
void WaitInterruptWatch(std::chrono::steady_clock::time_point deadline);

}  // namespace tavix::cli
