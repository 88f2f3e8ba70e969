// SPDX-License-Identifier: MIT
#pragma once
// The session's side of its window: forwards every operation to the window
// it was given (one that shows nothing until then) and keeps what the
// session last said of each control, so that a command from a control the
// session has disabled meanwhile is dropped when it is taken.
#include <map>

#include "ports/window_ops.h"

namespace tavix {

class ReportedWindow final : public Window {
 public:
  void ReportTo(Window* window) { to_ = window ? window : &quiet_; }
  bool Enabled(Control control) const {
    const auto found = enabled_.find(control);
    // The template's states: every control but Cancel enabled.
    return found != enabled_.end() ? found->second : control != Control::Cancel;
  }

  void ShowMessage(const Text& text) override { to_->ShowMessage(text); }
  void ShowLastStatus(const Text& text) override { to_->ShowLastStatus(text); }
  void SetFieldText(Field box, const Text& text) override { to_->SetFieldText(box, text); }
  void SetControlEnabled(Control control, bool enabled) override {
    enabled_[control] = enabled;
    to_->SetControlEnabled(control, enabled);
  }
  void MakeDefaultButton(Control button) override { to_->MakeDefaultButton(button); }
  void SetProgressRange(int maximum) override { to_->SetProgressRange(maximum); }
  void SetProgressPos(int position) override { to_->SetProgressPos(position); }
  void SetPercentText(std::string_view text) override { to_->SetPercentText(text); }
  void ErrorBeep() override { to_->ErrorBeep(); }
  void DoneBeep() override { to_->DoneBeep(); }
  void SetFocus(FocusTarget target) override { to_->SetFocus(target); }
  void ShowFocusCues() override { to_->ShowFocusCues(); }
  void SetPercentTabStop(bool tabStop) override { to_->SetPercentTabStop(tabStop); }
  void SetPathText(std::string_view text) override { to_->SetPathText(text); }
  std::string PathText() override { return to_->PathText(); }
  void ShowWarningBox(const Text& text) override { to_->ShowWarningBox(text); }
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) override {
    return to_->AskFirmwareFile(request);
  }
  void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                       int selection) override {
    to_->ShowDeviceLists(paths, names, selection);
  }
  void PumpPendingMessages() override { to_->PumpPendingMessages(); }
  void PumpWindowMessages() override { to_->PumpWindowMessages(); }
  void EndDialog() override { to_->EndDialog(); }
  void UpgradeRunning(bool running) override { to_->UpgradeRunning(running); }
  void ShowMessageReason(const Text& reason) override { to_->ShowMessageReason(reason); }
  void ReportingResult(bool reporting) override { to_->ReportingResult(reporting); }

 private:
  QuietWindow quiet_;
  Window* to_ = &quiet_;
  std::map<Control, bool> enabled_;
};

}  // namespace tavix
