// SPDX-License-Identifier: MIT
#pragma once
// ReadOnlyBox: the window's single-line read-only boxes (the unit's state,
// serial number and versions, the percent box), made to be heard whole.
//
// A screen reader that reaches such a box by Tab reads its label, its role
// and its value. Two things of a plain read-only QLineEdit got in the way
// with Orca, both in Qt's accessibility bridge:
// - Tab selects the box's whole text, and the selection is an event of its
//   own: Orca said the value and "selected" for it, then the focus (label,
//   role, value) and "selected" again.
// - Qt's text interface for a line edit gives the text-attribute run at an
//   offset as empty (start == end == offset). Orca cuts the line it speaks
//   into runs (for their language) and takes the end of the last run as the
//   line's end: the last character was never spoken ("SN00012" for
//   "SN000123").
// So a ReadOnlyBox leaves its text unselected when it gets the focus, and
// its accessible object gives the one run its text has: all of it.
#include <QLineEdit>

namespace tavix {

class ReadOnlyBox final : public QLineEdit {
  Q_OBJECT

 public:
  explicit ReadOnlyBox(QWidget* parent);

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// Gives ReadOnlyBox its accessible object; before the first box is made.
void InstallReadOnlyBoxAccessibility();

}  // namespace tavix
