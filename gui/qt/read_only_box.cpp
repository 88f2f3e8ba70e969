// SPDX-License-Identifier: MIT
#include "gui/qt/read_only_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace tavix {
namespace {

// The box as a read-only text for screen readers: its text, caret and
// selection as the line edit has them; one attribute run for the whole text.
class ReadOnlyBoxAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ReadOnlyBoxAccessible(ReadOnlyBox* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return Box()->text();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = Box()->isReadOnly();
    state.editable = !Box()->isReadOnly();
    state.selectableText = true;
    return state;
  }

  // The text interface.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !Box()->hasSelectedText()) return;
    *startOffset = Box()->selectionStart();
    *endOffset = *startOffset + static_cast<int>(Box()->selectedText().size());
  }
  int selectionCount() const override { return Box()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex == 0) Box()->deselect();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex == 0) Box()->setSelection(startOffset, endOffset - startOffset);
  }
  int cursorPosition() const override { return Box()->cursorPosition(); }
  void setCursorPosition(int position) override { Box()->setCursorPosition(position); }
  QString text(int startOffset, int endOffset) const override {
    if (startOffset > endOffset) return QString();
    return Box()->text().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Box()->text().size()); }
  // The run of attributes around `offset`: the box has none of its own, so
  // the run is its whole text.
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    (void)offset;
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
  }
  QRect characterRect(int offset) const override {
    const QString shown = Box()->text();
    if (offset < 0 || offset >= shown.size()) return QRect();
    const QRect line = TextLine();
    const QFontMetrics metrics(Box()->font());
    const int left = line.left() + metrics.horizontalAdvance(shown.left(offset));
    const QRect place(left, line.top(), metrics.horizontalAdvance(shown.at(offset)), line.height());
    return QRect(Box()->mapToGlobal(place.topLeft()), place.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QPoint local = Box()->mapFromGlobal(point);
    for (int offset = 0; offset < characterCount(); ++offset)
      if (characterRect(offset).contains(point)) return offset;
    return TextLine().contains(local) ? characterCount() : -1;
  }
  void scrollToSubstring(int startIndex, int endIndex) override {
    (void)endIndex;
    Box()->setCursorPosition(startIndex);
  }

 private:
  ReadOnlyBox* Box() const { return static_cast<ReadOnlyBox*>(widget()); }

  // Where the text is drawn in the box: its contents, the text laid out as
  // the box aligns it.
  QRect TextLine() const {
    QStyleOptionFrame option;
    option.initFrom(Box());
    option.lineWidth = Box()->hasFrame() ? Box()->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, Box()) : 0;
    const QRect contents = Box()->style()->subElementRect(QStyle::SE_LineEditContents, &option, Box());
    const QFontMetrics metrics(Box()->font());
    const int width = std::min(metrics.horizontalAdvance(Box()->text()), contents.width());
    int left = contents.left();
    if (Box()->alignment() & Qt::AlignHCenter) left += (contents.width() - width) / 2;
    if (Box()->alignment() & Qt::AlignRight) left = contents.right() - width;
    return QRect(left, contents.top() + (contents.height() - metrics.height()) / 2, width, metrics.height());
  }
};

QAccessibleInterface* ReadOnlyBoxFactory(const QString& className, QObject* object) {
  (void)className;
  if (auto* box = qobject_cast<ReadOnlyBox*>(object)) return new ReadOnlyBoxAccessible(box);
  return nullptr;
}

}  // namespace

ReadOnlyBox::ReadOnlyBox(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void ReadOnlyBox::focusInEvent(QFocusEvent* event) {
  // A line edit selects its whole text when Tab brings the focus; a box the
  // user only reads leaves it as it is. Nothing else changes here: a caret
  // moved now would reach the screen reader before the focus, which it
  // then takes as already presented.
  const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                          event->reason() == Qt::ShortcutFocusReason;
  if (!byKeyboard) {
    QLineEdit::focusInEvent(event);
    return;
  }
  QFocusEvent unselecting(QEvent::FocusIn, Qt::OtherFocusReason);
  QLineEdit::focusInEvent(&unselecting);
}

void InstallReadOnlyBoxAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&ReadOnlyBoxFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace tavix
