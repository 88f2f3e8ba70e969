// SPDX-License-Identifier: MIT
#pragma once
// The main window's layout in Qt's terms: template 102 (ports/dialog_template.h)
// in pixels. Dialog units turn into pixels through the dialog font's base
// units, as the window system does for dialog templates.
#include <QRect>
#include <QString>

#include "ports/dialog_template.h"

class QFont;

namespace tavix {

// The name a screen reader speaks for a label: its text without the blanks
// and the colon that only line it up ("Message         :" is "Message").
QString SpokenLabel(const QString& text);

// Horizontal and vertical dialog base units of a font: the average width of
// the Latin letters and the line height.
class DialogUnits {
 public:
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
  static DialogUnits ForFont(const QFont& font);

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

  // A template rectangle (dialog units) in pixels.
  QRect Map(int x, int y, int w, int h) const;
  QRect Map(const TemplateControl& control) const { return Map(control.x, control.y, control.w, control.h); }
  // A run-time rectangle. Its pixels were laid out for the template font at
  // base units 6 x 13; they scale with the actual base units so that the
  // controls keep their places beside the template's.
  QRect Map(const PixelRect& rect) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace tavix
