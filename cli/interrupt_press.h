// SPDX-License-Identifier: MIT
#pragma once
// Between the platform's Ctrl+C handler and the console window's queue of
// presses (interrupt_watch.cpp). Both are safe in a signal handler.
namespace tavix::cli {

// What a press asks the handler to do.
enum class PressAction {
  Cancel,      // the first press during a run: "&Cancel"; say so at once
  StillGoing,  // a second one during a run: the Cancel is under way
  Stop,        // the first press outside a run: the program ends at its next wait
  Quit,        // a press after those: leave at once
};

// Counts a press of signal `signal` and says what it asks for.
PressAction QueueInterruptPress(int signal);
// No press is queued from now on.
void DisarmInterrupts();

}  // namespace tavix::cli
