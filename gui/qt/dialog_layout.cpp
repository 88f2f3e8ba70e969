// SPDX-License-Identifier: MIT
#include "gui/qt/dialog_layout.h"

#include <QFont>
#include <QFontMetrics>

#include "ports/text.h"

namespace tavix {
namespace {

// Base units of the template font the run-time rectangles were laid out for.
constexpr int kDesignBaseX = 6;
constexpr int kDesignBaseY = 13;

// a * b / c, rounded to the nearest integer (as MulDiv rounds).
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

QString SpokenLabel(const QString& text) {
  QString name = text.simplified();
  while (name.endsWith(QLatin1Char(':'))) name = name.chopped(1).trimmed();
  return name;
}

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded.
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (letters / 26 + 1) / 2;
  return DialogUnits(baseX > 0 ? baseX : kDesignBaseX, metrics.height() > 0 ? metrics.height() : kDesignBaseY);
}

QRect DialogUnits::Map(int x, int y, int w, int h) const {
  return QRect(MulDiv(x, baseX_, 4), MulDiv(y, baseY_, 8), MulDiv(w, baseX_, 4), MulDiv(h, baseY_, 8));
}

QRect DialogUnits::Map(const PixelRect& rect) const {
  const int left = MulDiv(rect.left, baseX_, kDesignBaseX);
  const int top = MulDiv(rect.top, baseY_, kDesignBaseY);
  const int right = MulDiv(rect.right, baseX_, kDesignBaseX);
  const int bottom = MulDiv(rect.bottom, baseY_, kDesignBaseY);
  return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

}  // namespace tavix
