// SPDX-License-Identifier: MIT
#pragma once
// The Upgrade action: checks, image announcement, composition, transfer and
// result, as one call on the UI thread.

namespace tavix {

class Session;

// "&Upgrade" pressed (or Enter after the path box was copied). Does nothing
// unless the session is idle: one run at a time, none inside a file check.
void OnUpgrade(Session& session);

}  // namespace tavix
