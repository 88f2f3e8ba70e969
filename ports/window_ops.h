// SPDX-License-Identifier: MIT
#pragma once
// The window operations: how the engine reports to the user. Each session
// holds the window it reports to (the Qt dialog, the Win32 dialog, the CLI's
// console, or a recording window in tests) and calls these on its own
// thread; a window that runs on another thread queues them to it. Texts are
// catalog texts with their values (ports/text.h): the window translates and
// fills them when it shows them. Nothing here includes a toolkit header.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/text.h"

namespace tavix {
// Controls that can be enabled and disabled, by their control ids.
enum class Control : int { PathEdit = 1, BrowseFile = 1019, Upgrade = 1020, Cancel = 1021 };

// The read-only boxes, by their control ids.
enum class Field : int {
  DeviceSerialNo = 1070,
  FileSoftwareVersion = 1071,
  BootloaderVersion = 1072,
  DeviceSoftwareVersion = 1073,
  DeviceStatus = 1074,
  UpgradeMode = 1075,
};

// Where the engine moves the keyboard focus.
enum class FocusTarget { BrowseFile, Upgrade, DeviceStatus, LastStatus, PercentEdit };

// What the open-file dialog is asked to show.
// The title and the filter's descriptions are catalog texts.
struct FileDialogRequest {
  std::string title;             // "Tavix Firmware files"
  std::string filter;            // "Bin Files: (*.bin)|*.bin|"
  std::string defaultExtension;  // "*.*"
  std::string initialFile;       // selectedPath
  std::string initialDirectory;  // selectedPath
};

class Window {
 public:
  virtual ~Window() = default;

  virtual void ShowMessage(const Text& text) = 0;
  virtual void ShowLastStatus(const Text& text) = 0;
  virtual void SetFieldText(Field box, const Text& text) = 0;
  virtual void SetControlEnabled(Control control, bool enabled) = 0;
  virtual void MakeDefaultButton(Control button) = 0;
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgressPos(int position) = 0;
  virtual void SetPercentText(std::string_view text) = 0;
  virtual void ErrorBeep() = 0;
  virtual void DoneBeep() = 0;

  virtual void SetFocus(FocusTarget target) = 0;
  // Makes focus rectangles visible (the window was told keyboard cues matter).
  virtual void ShowFocusCues() = 0;
  virtual void SetPercentTabStop(bool tabStop) = 0;

  // The text of PathEdit, the path box.
  virtual void SetPathText(std::string_view text) = 0;
  // A question to the window: the path box as the user left it.
  virtual std::string PathText() = 0;

  // The modal warning box with an OK button (the application's name as
  // caption); returns once the user has dismissed it.
  virtual void ShowWarningBox(const Text& text) = 0;
  // The modal open-file dialog; the chosen full path, or nothing when cancelled.
  virtual std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) = 0;

  // The hidden device list (paths) and device name list with its selection,
  // as the last scan left them. Windows that do not show them ignore it.
  virtual void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                               int selection) {
    (void)paths, (void)names, (void)selection;
  }

  // The engine's pump points: where a dialog's waits dispatch its events.
  // The session takes its queued commands there; a window that acts on the
  // engine's own thread (the CLI's console, a test) may act here too.
  virtual void PumpPendingMessages() {}
  // The pump that dispatches up to six events of the window itself.
  virtual void PumpWindowMessages() {}

  // The session has closed (Esc or the close box, CMD_EXIT handed over):
  // the window goes now.
  virtual void EndDialog() {}
  // An upgrade run began (true) or ended (false): Esc and the close box
  // ask before they stop one.
  virtual void UpgradeRunning(bool running) { (void)running; }

  // Why the message just shown was given, in the engine's knowledge (the
  // unit refused the file, or why the file cannot be firmware): a second
  // paragraph after it, until the next message.
  virtual void ShowMessageReason(const Text& reason) { (void)reason; }
  // A run's result stage begins (true) and ends (false): in between the
  // window shows the run's own message, returns to waiting for a unit and
  // puts the result sentence in Last Status with the focus on it. A screen
  // reader is told the sentence right after the run's own message, and what
  // else was shown in between after the sentence.
  virtual void ReportingResult(bool reporting) { (void)reporting; }
};

// The question Esc and the close box ask while an upgrade runs; its
// default answer keeps the upgrade going.
inline constexpr const char* kStopRunningUpgradeQuestion =
    N_("An upgrade is running. Stop it and close the window?");

// A window that shows nothing: a session's window until one is given.
class QuietWindow final : public Window {
 public:
  void ShowMessage(const Text&) override {}
  void ShowLastStatus(const Text&) override {}
  void SetFieldText(Field, const Text&) override {}
  void SetControlEnabled(Control, bool) override {}
  void MakeDefaultButton(Control) override {}
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  void SetPercentText(std::string_view) override {}
  void ErrorBeep() override {}
  void DoneBeep() override {}
  void SetFocus(FocusTarget) override {}
  void ShowFocusCues() override {}
  void SetPercentTabStop(bool) override {}
  void SetPathText(std::string_view text) override { path_ = text; }
  std::string PathText() override { return path_; }
  void ShowWarningBox(const Text&) override {}
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest&) override { return std::nullopt; }

 private:
  std::string path_;
};

// Focus and default: the focus on the button, the default-button look, and
// visible focus cues. Used by the file checks and the Cancel handler.
void FocusAndDefault(Window& window, Control button);

}  // namespace tavix
