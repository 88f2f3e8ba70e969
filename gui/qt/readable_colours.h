// SPDX-License-Identifier: MIT
#pragma once
// Colours a low-vision user can read: every text at least 4.5:1 against its
// background (the contrast of the web's accessibility guidelines), the
// disabled ones too, which most styles draw far paler (Fusion: about 1.6:1).
#include <QColor>
#include <QPalette>

namespace tavix {

inline constexpr double kReadableContrast = 4.5;
// What a focus indicator needs against what is next to it.
inline constexpr double kVisibleContrast = 3.0;

// The contrast ratio of two colours, 1 to 21, from their relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

// `palette` with each disabled text colour moved toward its enabled one
// until it reaches 4.5:1 on its background: still paler than the enabled
// text (a disabled control keeps looking disabled) but readable. A disabled
// text that is readable already stays as it is.
QPalette WithReadableDisabledText(QPalette palette);

}  // namespace tavix
