// SPDX-License-Identifier: MIT
#include "gui/qt/accessibility_pacing.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

namespace tavix {
namespace {

// At most one progress event every this long reaches the screen reader. A
// block takes about 17 ms on a full-speed unit: one event per percent or per
// block floods Orca's queue, and when more than 50 events wait Orca drops
// every show event but the focused object's: the notices that say the
// result among them. Orca paces the spoken progress itself (every ten
// seconds, and the end).
constexpr qint64 kProgressPaceMs = 3000;

struct Paced {
  QPointer<QWidget> widget;
  QElapsedTimer lastSent;
};

struct Sorting {
  Paced progressBar;
  Paced percentBox;
  QAccessible::UpdateHandler previous = nullptr;
};
Sorting* sorting = nullptr;

void Sort(QAccessibleEvent* event);

void Forward(QAccessibleEvent* event) {
  if (sorting->previous) {
    sorting->previous(event);
    return;
  }
  // Without a handler of its own, Qt hands the event to its bridge.
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(&Sort);
}

bool IsTextEvent(QAccessible::Event type) {
  return type == QAccessible::TextInserted || type == QAccessible::TextRemoved ||
         type == QAccessible::TextUpdated || type == QAccessible::TextCaretMoved ||
         type == QAccessible::TextSelectionChanged;
}

// The last report of a transfer (the full bar, "100 %") and an emptied box
// always go through; others only at the pace.
bool IsFinalProgress(const QWidget* widget) {
  if (auto* bar = qobject_cast<const QProgressBar*>(widget)) return bar->value() >= bar->maximum();
  if (auto* box = qobject_cast<const QLineEdit*>(widget))
    return box->text().isEmpty() || box->text() == QLatin1String("100 %");
  return true;
}

// The window's controls carry their control id; a widget inside one of them
// is one of its parts.
bool IsPartOfControl(const QWidget* widget) {
  for (const QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
    if (up->property("controlId").isValid()) return true;
  return false;
}

bool TakePace(Paced& paced) {
  if (IsFinalProgress(paced.widget) || !paced.lastSent.isValid() || paced.lastSent.elapsed() >= kProgressPaceMs) {
    paced.lastSent.start();
    return true;
  }
  return false;
}

void Sort(QAccessibleEvent* event) {
  QObject* source = event->object();
  const QAccessible::Event type = event->type();
  if (source && source->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(source);
    // Text changes in a box without the focus are not said (Orca says a
    // text change only in the focused box, and the window says its messages
    // through notices); in numbers they make Orca's queue overflow. A caret
    // moved there would even mislead it: Orca takes it as a silent focus
    // move to that box, and then the engine's real focus move there (the
    // Last Status box after its result sentence is written) is nothing new
    // and never spoken.
    if (IsTextEvent(type) && !widget->hasFocus()) return;
    // The parts inside a control (the path box's scroll bars and text area)
    // change state with it; the control's own event says it, the parts'
    // only lengthen the queue.
    if (type == QAccessible::StateChanged && IsPartOfControl(widget)) return;
    if (widget == sorting->progressBar.widget && type == QAccessible::ValueChanged &&
        !TakePace(sorting->progressBar))
      return;
    if (widget == sorting->percentBox.widget && IsTextEvent(type) && !TakePace(sorting->percentBox)) return;
  }
  Forward(event);
}

}  // namespace

AccessibilityPacing::AccessibilityPacing(QWidget* progressBar, QWidget* percentBox) {
  sorting = new Sorting{{progressBar, {}}, {percentBox, {}}, nullptr};
  sorting->previous = QAccessible::installUpdateHandler(&Sort);
}

AccessibilityPacing::~AccessibilityPacing() {
  QAccessible::installUpdateHandler(sorting->previous);
  delete sorting;
  sorting = nullptr;
}

}  // namespace tavix
