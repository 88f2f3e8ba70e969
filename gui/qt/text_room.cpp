// SPDX-License-Identifier: MIT
#include "gui/qt/text_room.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

namespace tavix {
namespace {

// The width a text needs on one line: a button's between its frame and its
// margins, with the access key's ampersand gone.
int NeededWidth(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control))
    return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 2;
  const auto* button = static_cast<const QPushButton*>(control);
  QString text = button->text();
  text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  const int margins = 2 * (button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                           button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
  return button->fontMetrics().horizontalAdvance(text) + margins;
}

bool Overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

// The nearest edge of another shown control to the right of `place` on its
// line (`right`), or below it in its columns.
int Limit(const QWidget* page, const QWidget* self, const QRect& place, bool right) {
  int limit = right ? page->width() : page->height();
  for (const QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect box = other->geometry();
    if (other == self || other->isHidden()) continue;
    if (right && box.left() > place.left() && Overlap(place.top(), place.bottom() + 1, box.top(), box.bottom() + 1))
      limit = std::min(limit, box.left());
    if (!right && box.top() > place.top() && Overlap(place.left(), place.right() + 1, box.left(), box.right() + 1))
      limit = std::min(limit, box.top());
  }
  return limit;
}

bool HasText(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return !label->text().isEmpty();
  if (const auto* button = qobject_cast<const QPushButton*>(control)) return !button->text().isEmpty();
  return false;
}

}  // namespace

void MakeRoomForTexts(QWidget* page) {
  for (QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!HasText(control) || TextFits(control)) continue;
    QRect place = control->geometry();
    place.setWidth(std::max(place.width(), std::min(NeededWidth(control), Limit(page, control, place, true) - place.left())));
    control->setGeometry(place);
    auto* label = qobject_cast<QLabel*>(control);
    if (label == nullptr || TextFits(label)) continue;
    label->setWordWrap(true);
    const int height = label->heightForWidth(place.width());
    place.setHeight(std::max(place.height(), std::min(height, Limit(page, label, place, false) - place.top())));
    label->setGeometry(place);
  }
}

bool TextFits(const QWidget* control) {
  const auto* label = qobject_cast<const QLabel*>(control);
  if (label == nullptr || !label->wordWrap()) return NeededWidth(control) <= control->width();
  // Wrapped: every word fits a line, and the lines fit the height.
  for (const QString& word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (label->fontMetrics().horizontalAdvance(word) + 2 > label->width()) return false;
  return label->heightForWidth(label->width()) <= label->height();
}

}  // namespace tavix
