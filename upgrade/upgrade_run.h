// SPDX-License-Identifier: MIT
#pragma once
// The Upgrade action: checks, image announcement, composition, transfer and
// result, as one call on the UI thread.

namespace tavix {

// "&Upgrade" pressed (or Enter after the path box was copied).
void OnUpgrade();

// True from the start of OnUpgrade to its end: the pumps of a run can
// dispatch clicks, and no second run and no file check may start meanwhile.
bool UpgradeRunActive();

}  // namespace tavix
