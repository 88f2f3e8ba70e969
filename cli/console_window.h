#pragma once
// The console window: the window operations of the engine shown on a
// terminal or a pipe, as plain lines or as one JSON object per operation.
// It keeps the state a user of the dialog would see (which buttons are
// enabled, the Last Status text) so that the commands act only where a user
// could, and it answers the open-file dialog with the file named on the
// command line.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/window_ops.h"
#include "hid/device_scan.h"

namespace tavix::cli {

enum class ConsoleFormat { Plain, Json };

class ConsoleWindow final : public Window {
 public:
  // `terminal`: plain output redraws the progress bar in place.
  ConsoleWindow(ConsoleFormat format, std::FILE* out, bool terminal);

  // What the open-file dialog answers (nothing: the user cancels).
  void SetFileAnswer(std::optional<std::string> path) { fileAnswer_ = std::move(path); }

  bool IsEnabled(Control control) const;
  const std::string& LastStatus() const { return lastStatus_; }

  // The units a scan found (the `list` command).
  void PrintDevices(const DeviceLists& lists);
  // A line of the front end itself (plain output only).
  void PrintNote(std::string_view text);
  // The last line: {"result":"success"} or {"result":"failure"} in JSON.
  void PrintResult(bool success);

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
  bool Json() const { return format_ == ConsoleFormat::Json; }
  void Emit(const std::string& jsonLine);
  void Line(std::string_view text);
  void EndProgressLine();
  void DrawProgress();

  ConsoleFormat format_;
  std::FILE* out_;
  bool terminal_;

  // The dialog's state; controls start as its template has them.
  std::map<Control, bool> enabled_{
      {Control::PathEdit, true}, {Control::BrowseFile, true}, {Control::Upgrade, true}, {Control::Cancel, false}};
  std::string message_;
  std::string lastStatus_;
  std::map<Field, std::string> fields_;
  std::string percentText_;
  std::string pathText_;
  int progressRange_ = 100;
  int progressPos_ = 0;
  bool progressLineOpen_ = false;  // a redrawn bar ends the terminal's current line
  std::optional<std::string> fileAnswer_;
};

// Bytes from the unit or a file made fit for a terminal: valid UTF-8 and
// printable, anything else as \xHH.
std::string TerminalText(std::string_view bytes);

}  // namespace tavix::cli
