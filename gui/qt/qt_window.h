// SPDX-License-Identifier: MIT
#pragma once
// The window operations on the Qt dialog: texts, enabling, the default
// button, progress, focus, sounds, the warning box, the open-file dialog and
// the device lists. They run on the window's thread only: the session's
// thread queues them here (QueuedWindow).
#include <QString>
#include <string>

#include "ports/speech_plan.h"
#include "ports/window_ops.h"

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

  void ShowMessage(const Text& text) override;
  void ShowLastStatus(const Text& text) override;
  void SetFieldText(Field box, const Text& text) override;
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

  void ShowWarningBox(const Text& text) override;
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) override;
  void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                       int selection) override;
  void EndDialog() override;
  void UpgradeRunning(bool running) override;
  void ShowMessageReason(const Text& reason) override;
  void ReportingResult(bool reporting) override;

 private:
  // Says each text through a notice, in the window's language.
  void Say(const SpeechPlan::Said& texts);
  const DialogControls& controls() const;
  QWidget* ControlWidget(Control control) const;
  // A text as the window shows it: in the window's language.
  QString Shown(const Text& text) const;

  COndrelDlg& dialog_;
  SpeechPlan speech_;
  // The progress bar's range is 0..progressMaximum_ (the bar itself never
  // gets an empty range); 0..100 until the engine sets one.
  int progressMaximum_ = 100;
  // The bytes last put into the path box and how they were shown: a path
  // that is not valid text in the locale (or whose display line break split
  // a character) reads back as the same bytes while the user left it alone.
  std::string pathBytes_;
  QString pathShown_;
};

}  // namespace tavix
