// SPDX-License-Identifier: MIT
#include "recording_window.h"

namespace tavix::testing {

namespace {
// Gives SetFocus a readable word for its log line, where the other enum arguments are logged as
// numbers.
const char* FocusName(FocusTarget target) {
  switch (target) {
    case FocusTarget::BrowseFile: return "BrowseFile";
    case FocusTarget::Upgrade: return "Upgrade";
    case FocusTarget::DeviceStatus: return "DeviceStatus";
    case FocusTarget::LastStatus: return "LastStatus";
    case FocusTarget::PercentEdit: return "PercentEdit";
  }
  // Reached only by a value that matches none of the cases above.
  return "?";
}
}  // namespace

// A control missing from this map reads as disabled: operator[] adds it with the value false.
RecordingWindow::RecordingWindow() {
  enabled = {{Control::PathEdit, true}, {Control::BrowseFile, true}, {Control::Upgrade, true},
             {Control::Cancel, false}};
}

RecordingWindow::~RecordingWindow() = default;

// The operations that log store their new state first, so onLog already sees that state and finds
// its own line at the end of the log. The callback gets this function's copy of the line, which
// stays valid if the callback triggers operations that make the log grow.
void RecordingWindow::Log(std::string line) {
  log.push_back(line);
  if (onLog) onLog(line);
}

std::vector<std::string> RecordingWindow::LogOf(const std::string& operation) const {
  std::vector<std::string> lines;
  // rfind with position 0 can match only at the start of the line, so this is a prefix test.
  // "ShowMessage" alone would also pick up the "ShowMessageReason: " lines; the colon keeps them
  // out.
  for (const auto& line : log)
    if (line.rfind(operation, 0) == 0) lines.push_back(line);
  return lines;
}

std::vector<std::string> RecordingWindow::Messages() const {
  std::vector<std::string> texts;
  // The prefix "ShowMessage: " is 13 characters long, so "ShowMessage: Ready" gives "Ready".
  for (const auto& line : LogOf("ShowMessage: ")) texts.push_back(line.substr(13));
  return texts;
}

void RecordingWindow::ShowMessage(const Text& text) {
  message = EnglishText(text);
  // A reason belongs to the message before it, so a new message starts without one.
  messageReason.clear();
  Log("ShowMessage: " + message);
}
void RecordingWindow::ShowMessageReason(const Text& reason) {
  messageReason = EnglishText(reason);
  Log("ShowMessageReason: " + messageReason);
}
void RecordingWindow::ReportingResult(bool reporting) { Log(std::string("ReportingResult: ") + (reporting ? "1" : "0")); }
void RecordingWindow::ShowLastStatus(const Text& text) {
  lastStatus = EnglishText(text);
  Log("ShowLastStatus: " + lastStatus);
}
void RecordingWindow::SetFieldText(Field box, const Text& text) {
  fields[box] = EnglishText(text);
  // The box appears as its enum value, followed by the text just stored.
  Log("SetFieldText: " + std::to_string(static_cast<int>(box)) + " " + fields[box]);
}
void RecordingWindow::SetControlEnabled(Control control, bool on) {
  enabled[control] = on;
  Log("SetControlEnabled: " + std::to_string(static_cast<int>(control)) + (on ? " 1" : " 0"));
}
void RecordingWindow::MakeDefaultButton(Control button) {
  defaultButton = button;
  Log("MakeDefaultButton: " + std::to_string(static_cast<int>(button)));
}
void RecordingWindow::SetProgressRange(int maximum) {
  progressRange = maximum;
  Log("SetProgressRange: " + std::to_string(maximum));
}
void RecordingWindow::SetProgressPos(int position) {
  progressPos = position;
  Log("SetProgressPos: " + std::to_string(position));
}
void RecordingWindow::SetPercentText(std::string_view text) {
  percentText = text;
  Log("SetPercentText: " + percentText);
}
void RecordingWindow::ErrorBeep() {
  beeps.push_back("error");
  Log("ErrorBeep");
}
void RecordingWindow::DoneBeep() {
  beeps.push_back("done");
  Log("DoneBeep");
}
void RecordingWindow::SetFocus(FocusTarget target) {
  focus = target;
  Log(std::string("SetFocus: ") + FocusName(target));
}
void RecordingWindow::ShowFocusCues() { Log("ShowFocusCues"); }
void RecordingWindow::SetPercentTabStop(bool tabStop) {
  percentTabStop = tabStop;
  Log(std::string("SetPercentTabStop: ") + (tabStop ? "1" : "0"));
}
void RecordingWindow::SetPathText(std::string_view text) {
  pathText = text;
  Log("SetPathText: " + pathText);
}
std::string RecordingWindow::PathText() { return pathText; }
void RecordingWindow::ShowWarningBox(const Text& text) {
  warnings.push_back(EnglishText(text));
  Log("ShowWarningBox: " + warnings.back());
}
std::optional<std::string> RecordingWindow::AskFirmwareFile(const FileDialogRequest& request) {
  fileDialogs.push_back(request);
  Log("AskFirmwareFile");
  // The answer is not used up: it serves each later dialog until the test changes it. onLog has
  // run by now, so it can still set the answer for this request.
  return fileDialogAnswer;
}
void RecordingWindow::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>&,
                                      int) {
  // Keeps the paths alone, and adds no log line.
  deviceListPaths = paths;
}
// Counted but not logged, so onLog does not run here, unlike in PumpWindowMessages, where it runs
// before onPump.
void RecordingWindow::PumpPendingMessages() {
  ++pumps;
  if (onPump) onPump();
}
void RecordingWindow::PumpWindowMessages() {
  ++windowPumps;
  Log("PumpWindowMessages");
  if (onPump) onPump();
}
}  // namespace tavix::testing
