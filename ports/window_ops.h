// SPDX-License-Identifier: MIT
#pragma once
// The window operations: the only way the engine reports to the user. The
// engine calls the free functions below; they forward to the window that is
// installed (the Qt dialog, the CLI's console, or a recording window in
// tests). Nothing here includes a toolkit header.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  virtual void ShowMessage(std::string_view text) = 0;
  virtual void ShowLastStatus(std::string_view text) = 0;
  virtual void SetFieldText(Field box, std::string_view text) = 0;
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
  virtual std::string PathText() = 0;

  // The modal warning box with an OK button (the application's name as caption).
  virtual void ShowWarningBox(std::string_view text) = 0;
  // The modal open-file dialog; the chosen full path, or nothing when cancelled.
  virtual std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) = 0;

  // The hidden device list (paths) and device name list with its selection,
  // as the last scan left them. Windows that do not show them ignore it.
  virtual void ShowDeviceLists(const std::vector<std::string>& paths,
                               const std::vector<std::string>& names, int selection) {
    (void)paths, (void)names, (void)selection;
  }

  // Dispatches every event waiting for the window, then returns.
  virtual void PumpPendingMessages() = 0;
  // Waits for and dispatches up to six events of the window itself.
  virtual void PumpWindowMessages() = 0;
  // Blocks until a window event may be waiting, WakeUp was called, or the
  // deadline passes. May dispatch the events it sees; only pumping waits
  // call it.
  virtual void WaitForEvents(std::chrono::steady_clock::time_point deadline) = 0;
  // Ends a WaitForEvents early. Called from any thread (the report reader
  // calls it when an input report arrives).
  virtual void WakeUp() = 0;
};

// Installs the window the operations forward to; nullptr installs a window
// that ignores everything (and whose waits just sleep to the deadline).
void InstallWindow(Window* window);
Window& CurrentWindow();
// Ends the installed window's WaitForEvents early; safe from any thread (the
// report reader calls it when an input report arrives).
void WakeCurrentWindow();

void ShowMessage(std::string_view text);
void ShowLastStatus(std::string_view text);
void SetFieldText(Field box, std::string_view text);
void SetControlEnabled(Control control, bool enabled);
void MakeDefaultButton(Control button);
void SetProgressRange(int maximum);
void SetProgressPos(int position);
void SetPercentText(std::string_view text);
void ErrorBeep();
void DoneBeep();
void SetFocus(FocusTarget target);
void ShowFocusCues();
void SetPercentTabStop(bool tabStop);
void SetPathText(std::string_view text);
std::string PathText();
void ShowWarningBox(std::string_view text);
std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request);
void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                     int selection);
void PumpPendingMessages();
void PumpWindowMessages();

// Focus and default: the focus on the button, the default-button look, and
// visible focus cues. Used by the file checks and the Cancel handler.
void FocusAndDefault(Control button);

}  // namespace tavix
