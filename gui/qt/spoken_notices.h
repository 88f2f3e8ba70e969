// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader says when the window changes on its own: the message
// area's texts, the Device Status box, and the pace of the progress reports.
//
// The choice, made for Orca (the screen reader of the desktop this runs on):
// Orca speaks a newly focused object, text typed into the focused object,
// and objects of role notification when they become showing; it stays
// silent about any other text change, and Qt 6.4 has no announcement call.
// The engine moves the focus where the window's behaviour needs it, and the
// window keeps those moves; so every change a listener must hear is said by
// a notification object, a new one for each text (Orca reads its name when
// it gets to the event, which can be seconds later: a reused object would by
// then carry the next text, and two events from one object can be merged).
#include <QString>
#include <QWidget>

class QAccessibleInterface;

namespace tavix {

// Gives notices their role and the window the role of a frame; before the
// window is made (its accessible object is made with it).
void InstallNoticeRoles();

// One spoken text: a sizeless, unfocusable child of the window with the
// notification role, holding the text in a label. Orca speaks a
// notification's name and the labels inside it, but puts only those labels
// on the braille line and into its notification history (and none whose
// text the name already holds): so the text is the label's alone and the
// notice has no name. It shows at once and removes itself after a while,
// long after the screen reader has read it.
class SpokenNotice final : public QWidget {
  Q_OBJECT

 public:
  SpokenNotice(QWidget* window, const QString& text);
};

// Says texts through notices on `window`, once the window has been
// presented: until it is first activated, the screen reader has not read
// the window yet, and then reads the window and its focused box itself.
class SpokenNotices {
 public:
  explicit SpokenNotices(QWidget* window);

  // Says `text` unless it is blank or the window is not presented yet.
  void Say(const QString& text);
  // The window has been activated for the first time: from now on texts
  // are said, starting with `current` (the message area's text then).
  void Present(const QString& current);
  bool Presented() const { return presented_; }

 private:
  QWidget* window_;
  bool presented_ = false;
};

}  // namespace tavix
