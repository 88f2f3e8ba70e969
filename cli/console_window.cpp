// SPDX-License-Identifier: MIT
#include "cli/console_window.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "cli/interrupt_watch.h"
#include "session/upgrade_result.h"

namespace tavix::cli {
namespace {

using json = nlohmann::ordered_json;

json ControlJson(Control control) {
  if (control == Control::PathEdit) return "PathEdit";
  return static_cast<int>(control);
}

const char* FocusName(FocusTarget target) {
  switch (target) {
    case FocusTarget::BrowseFile:
      return "BrowseFile";
    case FocusTarget::Upgrade:
      return "Upgrade";
    case FocusTarget::DeviceStatus:
      return "DeviceStatus";
    case FocusTarget::LastStatus:
      return "LastStatus";
    case FocusTarget::PercentEdit:
      return "PercentEdit";
  }
  return "";
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string ConsoleWindow::BoxText(Field box) const {
  const auto found = fields_.find(box);
  return found == fields_.end() ? std::string() : found->second;
}

Text ConsoleWindow::BoxTextOf(Field box) const {
  const auto found = fieldTexts_.find(box);
  return found == fieldTexts_.end() ? Text() : found->second;
}

void ConsoleWindow::SetMuted(bool muted) {
  muted_ = muted;
  if (!muted) {
    message_.clear();
    fields_.clear();
    fieldTexts_.clear();
    percentText_.clear();
  }
}

void ConsoleWindow::Op(const json& op) {
  if (!muted_) view_.Operation(op);
}

void ConsoleWindow::ShowMessage(const Text& message) {
  const std::string text = EnglishText(message);
  Op({{"op", "ShowMessage"}, {"text", text}});
  const bool changed = text != message_;
  message_ = text;
  if (Blank(text)) return;  // a blank message only clears the area
  // After the completion sound the window asks for the next unit; a command
  // line that is done has nothing more to ask.
  if (completed_) return;
  if (changed && !muted_) view_.Message(message);
}

void ConsoleWindow::ShowMessageReason(const Text& reason) {
  Op({{"op", "ShowMessageReason"}, {"text", EnglishText(reason)}});
  // Said as a message of its own, after the one it explains.
  if (!completed_ && !muted_) view_.Message(reason);
}

void ConsoleWindow::ShowLastStatus(const Text& status) {
  const std::string text = EnglishText(status);
  Op({{"op", "ShowLastStatus"}, {"text", text}});
  lastStatus_ = status;
  if (!muted_) view_.LastStatus(status);
}

void ConsoleWindow::SetFieldText(Field box, const Text& boxText) {
  const std::string text = EnglishText(boxText);
  Op({{"op", "SetFieldText"}, {"field", static_cast<int>(box)}, {"text", text}});
  std::string& shown = fields_[box];
  const bool changed = text != shown;
  shown = text;
  fieldTexts_[box] = boxText;
  if (changed && !text.empty() && !muted_) view_.Box(box, boxText);
}

void ConsoleWindow::SetControlEnabled(Control control, bool on) {
  Op({{"op", "SetControlEnabled"}, {"control", ControlJson(control)}, {"enabled", on}});
}

void ConsoleWindow::MakeDefaultButton(Control button) { Op({{"op", "MakeDefaultButton"}, {"control", ControlJson(button)}}); }

void ConsoleWindow::SetProgressRange(int maximum) {
  Op({{"op", "SetProgressRange"}, {"maximum", maximum}});
  progressRange_ = maximum;
  fullHeld_ = false;
}

void ConsoleWindow::SetProgressPos(int position) {
  Op({{"op", "SetProgressPos"}, {"position", position}});
  progressPos_ = position;
}

// The percent box leads; the bar position only says which block is on its
// way (the engine's last position is the last block's index, one short of
// the count). Nothing is drawn after a Cancel: the run is ending. The box
// reads 100 while the last block still waits for its answer; the result
// of a success sets it again, and only then is it shown, so a run that
// fails at its last block never reads "100 %".
void ConsoleWindow::SetPercentText(std::string_view text) {
  Op({{"op", "SetPercentText"}, {"text", text}});
  const bool changed = text != percentText_;
  percentText_ = text;
  if (text.empty() || muted_ || cancelClicked_) return;
  const int percent = std::clamp(std::atoi(percentText_.c_str()), 0, 100);
  if (percent == 100 && !std::exchange(fullHeld_, false)) {
    fullHeld_ = changed;
    return;
  }
  if (!changed && percent != 100) return;
  const int blocks = std::max(progressRange_, 1);
  const int block = percent == 100 ? blocks : std::clamp(progressPos_ + 1, 1, blocks);
  view_.Progress(percent, block, blocks);
}

void ConsoleWindow::ErrorBeep() { Op({{"op", "ErrorBeep"}}); }

void ConsoleWindow::DoneBeep() {
  Op({{"op", "DoneBeep"}});
  completed_ = true;
}

void ConsoleWindow::SetFocus(FocusTarget target) { Op({{"op", "SetFocus"}, {"target", FocusName(target)}}); }

void ConsoleWindow::ShowFocusCues() { Op({{"op", "ShowFocusCues"}}); }

void ConsoleWindow::SetPercentTabStop(bool tabStop) { Op({{"op", "SetPercentTabStop"}, {"tabStop", tabStop}}); }

void ConsoleWindow::SetPathText(std::string_view text) {
  Op({{"op", "SetPathText"}, {"text", text}});
  pathText_ = text;
}

std::string ConsoleWindow::PathText() { return pathText_; }

void ConsoleWindow::ShowWarningBox(const Text& warning) {
  const std::string text = EnglishText(warning);
  Op({{"op", "ShowWarningBox"}, {"text", text}});
  if (!muted_) view_.Warning(warning);
}

std::optional<std::string> ConsoleWindow::AskFirmwareFile(const FileDialogRequest& request) {
  Op({{"op", "AskFirmwareFile"},
      {"title", request.title},
      {"filter", request.filter},
      {"initialFile", request.initialFile},
      {"answer", nullptr}});
  return std::nullopt;
}

void ConsoleWindow::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& nameTexts,
                                    int selection) {
  std::vector<std::string> names;
  for (const Text& name : nameTexts) names.push_back(EnglishText(name));
  Op({{"op", "ShowDeviceLists"}, {"paths", paths}, {"names", names}, {"selection", selection}});
}

// The only events a console delivers are Ctrl+C, the stop signals and a
// failed write to the output. During an upgrade run, from its announcement
// to its result, the first of them is a click on "&Cancel": before the start
// request it ends the run with nothing more sent, during the transfer at the
// block wait under way. Later presses of the same run change nothing here:
// the run is ending. Outside a run a press ends the program.
void ConsoleWindow::PumpPendingMessages() {
  const bool pressed = TakeInterrupt();
  if (!pressed && !(outputFailed_ && !cancelClicked_)) return;
  const Activity now = session_.CurrentActivity();
  const bool inRun = now == Activity::Announcing || now == Activity::Transferring;
  if (InterruptsArmed() && inRun) {
    if (cancelClicked_) return;
    cancelClicked_ = true;
    OnCancelUpgrade(session_);
    return;
  }
  if (pressed && !InterruptsArmed() && stop_) stop_(LastInterruptSignal());
}

void ConsoleWindow::OutputFailed() {
  if (outputFailed_) return;
  outputFailed_ = true;
  WakeInterruptWatch();
}

// Nothing of the window's own waits to be dispatched in a console.
void ConsoleWindow::PumpWindowMessages() {}

}  // namespace tavix::cli
