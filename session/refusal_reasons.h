// SPDX-License-Identifier: MIT
#pragma once
// Why a file was refused, as far as the engine knows it: the unit judged it,
// or the file itself cannot be firmware. Given after the message that says
// the file is invalid, so that the user knows what happened and that nothing
// of the file reached the unit.
#include "ports/text.h"
#include "session/check_outcome.h"
#include "session/run_outcome.h"

namespace tavix {

// The reason for a check that ended this way; empty when it gives none.
Text RefusalReason(FileCheckOutcome outcome);
// The reason for a run that ended this way before any firmware was sent;
// empty when it gives none.
Text RefusalReason(RunOutcome outcome);

}  // namespace tavix
