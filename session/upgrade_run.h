// SPDX-License-Identifier: MIT
#pragma once
// The Upgrade action: checks, image announcement, composition, transfer and
// result, as one call on the UI thread.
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

}  // namespace tavix
