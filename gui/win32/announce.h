// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader hears when a box changes without the focus on it: the
// accessibility events of the box (value and name changed), and, where the
// system offers UI Automation notifications (Windows 10 1709 and later), the
// text itself raised as a notification so that it is spoken.
#include <windows.h>

#include <string_view>

namespace tavix {

// The box's text changed: value-change and name-change events.
void NotifyTextChanged(HWND box);
// Gives a control without a label before it (the run-time path box, percent
// box and progress bar) a name for screen readers, through the system's
// accessibility annotations. Needs COM on the calling thread; without it,
// or where the system lacks annotations, the control stays unnamed.
void NameForScreenReaders(HWND control, const wchar_t* name);
// Asks screen readers to speak `text`, attributed to `box`. Does nothing
// where the system has no UI Automation notifications.
void AnnounceText(HWND box, std::wstring_view text);

}  // namespace tavix
