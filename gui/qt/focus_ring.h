// SPDX-License-Identifier: MIT
#pragma once
// A focus indicator a low-vision user sees at once: a 2-pixel ring in the
// selection colour inside the edge of whichever control of the page has the
// focus. The styles' own focus marks are a 1-pixel frame or a dotted line,
// and the multi-line boxes, which have no frame, show the focus by their
// caret alone; the default button's darker frame is no focus mark, and the
// ring, in another colour and twice as wide, is never mistaken for it.
//
// The ring lies within the focused control (its child), never on the page
// around it: a repaint of the page's own area is what moves the focus to the
// percent box during a transfer, and the ring must cause none. It is a
// QFocusFrame, which screen readers never see as a child of the control.
#include <QFocusFrame>

namespace tavix {

class FocusRing final : public QFocusFrame {
  Q_OBJECT

 public:
  // Follows the focus among the controls on `page`.
  explicit FocusRing(QWidget* page);

  static constexpr int kWidth = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Follow(QWidget* focused);

  QWidget* page_;
};

}  // namespace tavix
