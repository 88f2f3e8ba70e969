// SPDX-License-Identifier: MIT
#pragma once
// The end of an upgrade run: the outcome, the one-sentence result, the
// window's final state; and the Cancel button that stops a running transfer.
#include <string>
#include <string_view>

#include "ports/text.h"
#include "session/run_outcome.h"

namespace tavix {

class Session;

enum class UpgradeOutcome { Success, Failure };

// The Last Status sentence, e.g.
// Device "SN1" successfully upgraded from version "01.02.03" to "01.02.04".
// A failure with `nothingSent` (no firmware went to the unit) adds a
// sentence that says so.
Text ResultSentence(UpgradeOutcome outcome, std::string_view unitLabel, bool noSoftwareLoaded,
                    std::string_view softwareVersion, std::string_view fileVersionText, bool nothingSent = false);

// The unit had no software: its version text holds "NA" starting at one of
// the positions 0 to 7.
bool NoSoftwareLoaded(std::string_view softwareVersion);

// The result stage, the last step of every run that passed the size checks:
// success only when `outcome` is; transferFailed is set from it.
void ReportResult(Session& session, RunOutcome outcome);

// "&Cancel" pressed: the run notices it at its next wait. Dropped once the
// window is closing.
void OnCancelUpgrade(Session& session);

}  // namespace tavix
