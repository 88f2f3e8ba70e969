// SPDX-License-Identifier: MIT
#pragma once
// The Upgrade action: checks, image announcement, composition, transfer and
// result, as one call on the session's thread.
#include <string>

namespace tavix {

class Session;

// "&Upgrade" pressed (or Enter after the path box was copied). Does nothing
// unless the session is idle: one run at a time, none inside a file check.
void OnUpgrade(Session& session);

// For a front end that names its file instead of typing it into the path
// box: the upgrade run of the file at `path`, as Enter with that path in the
// box would run it. Leaves its outcome (Session::LastRunOutcome) when the
// session admitted it.
void UpgradeNamedFile(Session& session, const std::string& path);

// The same run of the file at `path` up to the unit's verdict on its
// announcement and no further: the announcement is the run's own (the
// same reading of the file, the same refusals before it, the same layout),
// then no start request and no block. Leaves RunOutcome::Announced when the
// unit accepted it, else the run's outcome for how it ended; no result
// sentence, since nothing was upgraded.
void AnnounceNamedFile(Session& session, const std::string& path);

}  // namespace tavix
