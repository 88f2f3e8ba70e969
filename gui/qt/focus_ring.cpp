// SPDX-License-Identifier: MIT
#include "gui/qt/focus_ring.h"

#include <QApplication>
#include <QPainter>
#include <QPen>

#include "gui/qt/readable_colours.h"

namespace tavix {

FocusRing::FocusRing(QWidget* page) : QFocusFrame(page), page_(page) {
  setObjectName(QStringLiteral("FocusRing"));
  hide();
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { Follow(now); });
}

void FocusRing::Follow(QWidget* focused) {
  // The page's control that holds the focus (a box's inner viewport is part
  // of its box).
  QWidget* control = focused;
  while (control && control->parentWidget() != page_) control = control->parentWidget();
  if (!control || control == this) {
    hide();
    return;
  }
  if (parentWidget() != control) setParent(control);
  setGeometry(control->rect());
  raise();
  show();
  update();
}

void FocusRing::paintEvent(QPaintEvent*) {
  // The selection colour where it stands out from the window, else the
  // text colour.
  QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
  if (ContrastRatio(colour, palette().color(QPalette::Active, QPalette::Window)) < kVisibleContrast)
    colour = palette().color(QPalette::Active, QPalette::WindowText);
  QPainter painter(this);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  const QRect all = rect();
  painter.drawRect(0, 0, all.width(), kWidth);
  painter.drawRect(0, all.height() - kWidth, all.width(), kWidth);
  painter.drawRect(0, 0, kWidth, all.height());
  painter.drawRect(all.width() - kWidth, 0, kWidth, all.height());
}

}  // namespace tavix
