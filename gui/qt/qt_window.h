// SPDX-License-Identifier: MIT
#pragma once
// The window operations on the Qt dialog: texts, enabling, the default
// button, progress, focus, sounds, the warning box, the open-file dialog, the
// device lists and the message pumps. The engine calls them on the UI
// thread; WakeUp alone may come from any thread.
#include <QString>
#include <atomic>
#include <string>

#include "ports/window_ops.h"

class QAbstractEventDispatcher;
class QWidget;

namespace tavix {

class COndrelDlg;
struct DialogControls;

// Engine texts are 8-bit: UTF-8 where they are valid UTF-8 (paths, the
// system's messages), otherwise each byte a Latin-1 character (odd bytes a
// unit may report).
QString FromEightBit(std::string_view text);

class QtWindow final : public Window {
 public:
  explicit QtWindow(COndrelDlg& dialog);

  void ShowMessage(std::string_view text) override;
  void ShowLastStatus(std::string_view text) override;
  void SetFieldText(Field box, std::string_view text) override;
  void SetControlEnabled(Control control, bool enabled) override;
  void MakeDefaultButton(Control button) override;
  void SetProgressRange(int maximum) override;
  void SetProgressPos(int position) override;
  void SetPercentText(std::string_view text) override;
  void ErrorBeep() override;
  void DoneBeep() override;

  void SetFocus(FocusTarget target) override;
  void ShowFocusCues() override;
  void SetPercentTabStop(bool tabStop) override;

  void SetPathText(std::string_view text) override;
  std::string PathText() override;

  void ShowWarningBox(std::string_view text) override;
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) override;
  void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                       int selection) override;

  void PumpPendingMessages() override;
  void PumpWindowMessages() override;
  void WaitForEvents(std::chrono::steady_clock::time_point deadline) override;
  void WakeUp() override;

 private:
  const DialogControls& controls() const;
  QWidget* ControlWidget(Control control) const;
  // Dispatches events, waiting for the first one at most until `deadline`.
  void DispatchUntil(std::chrono::steady_clock::time_point deadline);

  COndrelDlg& dialog_;
  QAbstractEventDispatcher* dispatcher_;
  // The progress bar's range is 0..progressMaximum_ (the bar itself never
  // gets an empty range); 0..100 until the engine sets one.
  int progressMaximum_ = 100;
  // The bytes last put into the path box and how they were shown: a path
  // that is not valid text in the locale (or whose display line break split
  // a character) reads back as the same bytes while the user left it alone.
  std::string pathBytes_;
  QString pathShown_;
  // Set by WakeUp: an input report arrived since the last WaitForEvents.
  std::atomic<bool> woken_{false};
};

}  // namespace tavix
