// SPDX-License-Identifier: MIT
#pragma once
// The window operations on the Win32 dialog: SetWindowText and friends,
// EnableWindow, the default button, the progress bar messages, MessageBeep,
// focus moves, the warning box, the open-file dialog and the device lists.
// They run on the window's thread only: the session's thread queues them
// here (QueuedWindow).
#include <windows.h>

#include <string>

#include "gui/win32/condrel_dlg.h"
#include "ports/speech_plan.h"
#include "ports/window_ops.h"

namespace tavix {

// The common open-file dialog (GetOpenFileName).
std::optional<std::string> ChooseFileWithCommonDialog(HWND owner, const FileDialogRequest& request);

class Win32Window final : public Window {
 public:
  Win32Window(COndrelDlg& dialog, FileChooser chooseFile, std::wstring applicationName);
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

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
  // Asks screen readers to speak each text, attributed to `box`.
  void Say(HWND box, const SpeechPlan::Said& texts);
  HWND Item(int id) const;
  HWND ControlHandle(Control control) const;
  // Gives the focus, which was on `disabled` or inside it, to a control
  // that can take it.
  void MoveFocusOff(HWND disabled);
  // Puts a text into a box that a screen reader does not follow by focus,
  // and tells it the text changed and what it now says.
  void SetAnnouncedText(HWND box, const Text& text);
  // A text as the window shows it: in the window's language.
  std::wstring Shown(const Text& text) const;

  COndrelDlg& dialog_;
  SpeechPlan speech_;
  // The path box's last text as the engine gave it, and as the box showed
  // it then.
  std::string pathBytes_;
  std::wstring pathShown_;
  FileChooser chooseFile_;
  std::wstring applicationName_;
};

}  // namespace tavix
