// SPDX-License-Identifier: MIT
#pragma once
// The product logo (control 1130) has a transparent background; a static
// picture control draws a bitmap's pixels as they are, alpha ignored, so the
// logo is laid onto the dialog's own face colour (the theme's, light or dark)
// before it is shown.
#include <windows.h>

namespace tavix {

// Replaces the picture of `logo` with the logo blended onto the dialog's
// face colour. The control owns the bitmap from then on.
void ShowLogoOnDialogFace(HWND logo);

}  // namespace tavix
