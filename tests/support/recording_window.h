// SPDX-License-Identifier: MIT
#pragma once
// A window for engine tests (the session's window: Session::SetWindow): keeps the state every window operation leaves
// (texts, enabled controls, focus, default button, progress) and a log of the
// operations in order, and lets a test act inside the pumps as a user would
// (a click handled while the engine waits for the unit).
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ports/window_ops.h"

namespace tavix::testing {

class RecordingWindow : public Window {
 public:
  RecordingWindow();
  ~RecordingWindow() override;

  // State as the operations left it. Controls start as the window's template
  // has them: Browse File, Upgrade and PathEdit enabled, Cancel disabled.
  std::string message;
  // The reason given after the message shown last (empty: none).
  std::string messageReason;
  std::string lastStatus;
  std::string percentText;
  std::string pathText;
  std::map<Field, std::string> fields;
  std::map<Control, bool> enabled;
  Control defaultButton = Control::Upgrade;
  std::optional<FocusTarget> focus;
  bool percentTabStop = false;
  int progressRange = 0;
  int progressPos = 0;
  std::vector<std::string> beeps;  // "error" or "done", in order
  std::vector<std::string> warnings;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<std::string> deviceListPaths;
  int pumps = 0;
  int windowPumps = 0;

  // Every operation in order, one line each: "ShowMessage: text",
  // "SetControlEnabled: 1020 0", "SetPercentText: 5 %", "ErrorBeep", ...
  std::vector<std::string> log;
  // The log lines that begin with `operation`.
  std::vector<std::string> LogOf(const std::string& operation) const;
  // Every message shown, in order.
  std::vector<std::string> Messages() const;

  // What the open-file dialog answers (nothing: the user cancels).
  std::optional<std::string> fileDialogAnswer;

  // Runs at every PumpPendingMessages / PumpWindowMessages, on the UI thread:
  // a test clicks Cancel or closes the window from here.
  std::function<void()> onPump;
  // Runs after each operation is logged, on the UI thread, with its log
  // line: a test acts between two steps of the engine that have no pump
  // between them (shortens the waits once the waits before are over).
  std::function<void(const std::string& line)> onLog;

  // Window operations.
  void ShowMessage(const Text& text) override;
  void ShowLastStatus(const Text& text) override;
  void SetFieldText(Field box, const Text& text) override;
  void SetControlEnabled(Control control, bool on) override;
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
  void PumpPendingMessages() override;
  void PumpWindowMessages() override;
  void ShowMessageReason(const Text& reason) override;
  void ReportingResult(bool reporting) override;

 private:
  void Log(std::string line);
};

}  // namespace tavix::testing
