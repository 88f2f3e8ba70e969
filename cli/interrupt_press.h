#pragma once
// Between the platform's Ctrl+C handler and the console window's queue of
// presses (interrupt_watch.cpp). Both are safe in a signal handler.
namespace tavix::cli {

// Queues a press as a click on Cancel. False when presses are not armed or
// one still waits to be taken: the program is to end then.
bool QueueInterruptPress();
// No press is queued from now on.
void DisarmInterrupts();

}  // namespace tavix::cli
