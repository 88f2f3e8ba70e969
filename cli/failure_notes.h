// SPDX-License-Identifier: MIT
#pragma once
// The command line's own words for how a command ended: the engine's last
// message is the unit's instruction as the dialog shows it; the note says
// in command-line terms what went wrong and what to do.
#include <string>

#include "session/run_outcome.h"

namespace tavix::cli {

// What the engine's message `engineMessage` means for a command-line user,
// or empty when the message is none that ends a scan, an identification or
// a file check (an upgrade run's end is told by its outcome instead).
std::string NoteForMessage(const std::string& engineMessage);

// How an upgrade run's outcome ends the upgrade command.
struct RunEnd {
  int exitCode;
  std::string note;  // empty for a success
};
RunEnd EndOfRun(RunOutcome outcome);

}  // namespace tavix::cli
