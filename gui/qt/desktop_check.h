// SPDX-License-Identifier: MIT
#pragma once
// Whether a window can be shown at all, asked before QApplication is made:
// without a display Qt aborts with a core dump, which tells a user on a
// console or over ssh nothing.

namespace tavix {

// A platform chosen by hand (QT_QPA_PLATFORM, e.g. offscreen) is taken as
// given, as is a Wayland session; an X display must accept a connection.
bool DesktopReachable();

// On stderr: `program` is a window and needs a desktop; tavix-upgrade-cli
// does the same on a console.
void SayDesktopNeeded(const char* program);

}  // namespace tavix
