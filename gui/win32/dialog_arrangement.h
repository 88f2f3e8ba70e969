// SPDX-License-Identifier: MIT
#pragma once
// Template 102 on this screen: the template's places where the dialog fits
// the work area, the stacked arrangement (ports/dialog_template.h, the Qt
// window's too) where it does not (a high scale, large fonts); and the tab
// order of the screen, top to bottom and left to right.
#include <windows.h>

#include "ports/dialog_template.h"

namespace tavix {

struct DialogHandles;

// Before the run-time controls exist: picks the arrangement for the work
// area of the dialog's monitor, moves the template's controls to it and
// sizes the dialog to its page.
Arrangement ArrangeForScreen(HWND dialog);

// Moves the four run-time controls to their places in `arrangement`.
void PlaceRunTimeControls(const DialogHandles& handles, Arrangement arrangement);

// Puts the controls in the order they are read on screen (the dialog
// manager's tab order is the windows' order), each label kept right before
// the control it names, so that a screen reader still names the control by
// it.
void OrderTabStopsOnScreen(HWND dialog);

}  // namespace tavix
