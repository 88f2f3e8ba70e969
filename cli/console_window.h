// SPDX-License-Identifier: MIT
#pragma once
// The console window: the window operations of the engine passed on to a
// view that shows them, with the boxes and the Last Status text kept for
// the command's own lines. The commands decide on the engine's outcome
// values, never on what the window was shown. A console has no open-file
// dialog: the commands name their file to the engine.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cli/console_view.h"
#include "ports/window_ops.h"
#include "session/session.h"

namespace tavix::cli {

class ConsoleWindow final : public Window {
 public:
  // `session` is the engine's session the console's interrupts act on.
  ConsoleWindow(ConsoleView& view, Session& session) : view_(view), session_(session) {}

  ConsoleView& View() { return view_; }

  // What a stop signal outside a run does (it does not return): ends the
  // program with its result given.
  void SetStopAction(std::function<void(int signal)> stop) { stop_ = std::move(stop); }
  // A write to the output failed (a closed pipe, a full disk): during a run
  // this is the Cancel button, as the reader has gone.
  void OutputFailed();

  // The Last Status sentence as the engine gave it (empty: none yet).
  const Text& LastStatus() const { return lastStatus_; }
  // The text a box shows now (English: the unit's data, compared by the commands).
  std::string BoxText(Field box) const;
  // The same as the engine gave it, for a reader in the user's language.
  Text BoxTextOf(Field box) const;
  // The run ended in the completion sound.
  bool Completed() const { return completed_; }

  // While muted the state follows the engine but the view hears nothing
  // (the identification of units that `list` and `--serial` look at).
  // Unmuting forgets what was shown, so the next texts reach the view.
  void SetMuted(bool muted);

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
  void PumpPendingMessages() override;
  void PumpWindowMessages() override;
  void ShowMessageReason(const Text& reason) override;

 private:
  void Op(const nlohmann::ordered_json& op);

  ConsoleView& view_;
  Session& session_;
  bool muted_ = false;

  std::string message_;
  Text lastStatus_;
  std::map<Field, std::string> fields_;
  std::map<Field, Text> fieldTexts_;
  std::string percentText_;
  std::string pathText_;
  int progressRange_ = 100;
  int progressPos_ = 0;
  bool completed_ = false;
  std::function<void(int)> stop_;
  bool cancelClicked_ = false;  // by a press or a failed write, once per run
  bool outputFailed_ = false;
  bool fullHeld_ = false;  // the run's first "100 %" (its last block on its way) not yet shown
};

}  // namespace tavix::cli
