// SPDX-License-Identifier: MIT
#pragma once
// The accessibility events of the window, sorted before they reach the
// screen reader: the ones that would mislead it are dropped, and the
// progress reports are thinned out so that its event queue stays short.
class QWidget;

namespace tavix {

// Installs the sorting for the window's progress bar and percent box, on the
// UI thread. Both widgets must outlive it (uninstalled by the destructor of
// AccessibilityPacing).
class AccessibilityPacing {
 public:
  AccessibilityPacing(QWidget* progressBar, QWidget* percentBox);
  ~AccessibilityPacing();
  AccessibilityPacing(const AccessibilityPacing&) = delete;
  AccessibilityPacing& operator=(const AccessibilityPacing&) = delete;
};

}  // namespace tavix
