// SPDX-License-Identifier: MIT
#pragma once
// A focus indicator a low-vision user sees at once: a 2-pixel ring in the
// text colour inside the edge of whichever control has the focus. The
// window system marks the focus with a dotted line on buttons and with the
// caret alone in edit boxes (the frameless Message and Last Status boxes
// show nothing else). The default button's frame, a thin line in the
// selection colour under Wine's and Windows' themes, is no focus mark; the
// ring, in another colour and twice as wide, is never mistaken for it.
#include <windows.h>

namespace tavix {

inline constexpr int kFocusRingWidth = 2;

// Every control of `dialog` but its labels and pictures draws the ring
// while it has the focus.
void DrawFocusRings(HWND dialog);

}  // namespace tavix
