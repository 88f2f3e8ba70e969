// SPDX-License-Identifier: MIT
#pragma once
// The command line's own words for how a command ended, decided by the
// engine's outcome values alone: the engine's messages are the unit's
// instructions as the dialog shows them; the note says in command-line
// terms what went wrong and what to do.
#include <string>

#include "cli/cli_text.h"
#include "session/check_outcome.h"
#include "session/run_outcome.h"
#include "session/scan_outcome.h"

namespace tavix::cli {

// How an outcome of the engine ends the command: its exit code and, for a
// failure, the note.
struct CommandEnd {
  int exitCode;
  Words note;  // empty when the command goes on or succeeded
};
using RunEnd = CommandEnd;

// How the scan and identification of the chosen unit end the command; a
// ready unit lets it go on (exit code 0).
CommandEnd EndOfScan(ScanOutcome outcome);
// How the unit's judgement of the named file ends the command; a file the
// unit took lets the upgrade go on (exit code 0).
CommandEnd EndOfCheck(FileCheckOutcome outcome);
// How an upgrade run's outcome ends the upgrade command.
RunEnd EndOfRun(RunOutcome outcome);
// The run's own note says that it was stopped (a cancel or the close): it
// needs nothing put before it.
bool RunStopped(RunOutcome outcome);

}  // namespace tavix::cli
