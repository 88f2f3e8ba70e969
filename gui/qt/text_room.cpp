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

// How far `place` may reach right (the x it must stay before) and down,
// given the other shown controls on the page.
int RightLimit(const QWidget* page, const QWidget* self, const QRect& place) {
  int limit = page->width();
  for (const QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect box = other->geometry();
    if (other == self || other->isHidden() || box.left() <= place.left()) continue;
    if (Overlap(place.top(), place.bottom() + 1, box.top(), box.bottom() + 1)) limit = std::min(limit, box.left());
  }
  return limit;
}

int BottomLimit(const QWidget* page, const QWidget* self, const QRect& place) {
  int limit = page->height();
  for (const QWidget* other : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QRect box = other->geometry();
    if (other == self || other->isHidden() || box.top() <= place.top()) continue;
    if (Overlap(place.left(), place.right() + 1, box.left(), box.right() + 1)) limit = std::min(limit, box.top());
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
    place.setWidth(std::max(place.width(), std::min(NeededWidth(control), RightLimit(page, control, place) - place.left())));
    control->setGeometry(place);
    auto* label = qobject_cast<QLabel*>(control);
    if (label == nullptr || TextFits(label)) continue;
    label->setWordWrap(true);
    const int height = label->heightForWidth(place.width());
    place.setHeight(std::max(place.height(), std::min(height, BottomLimit(page, label, place) - place.top())));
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
