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
// Asks screen readers to speak `text`, attributed to `box`. Does nothing
// where the system has no UI Automation notifications.
void AnnounceText(HWND box, std::wstring_view text);

}  // namespace tavix
