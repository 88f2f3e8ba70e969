// SPDX-License-Identifier: MIT
#pragma once
// COndrelDlg: the main window, dialog template 102 run by the window
// system's dialog manager. It creates the four run-time controls, learns of
// device events through the backend's hotplug wake-up, runs the modal loop with the message filter (Tab sets
// TabPressed; Enter is the OK command), and turns commands into the
// window's handlers.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ports/catalog.h"
#include "ports/window_ops.h"
#include "session/window_start.h"

namespace tavix {

class Win32Window;

// The open-file dialog; the common dialog unless a test puts its own.
using FileChooser = std::function<std::optional<std::string>(HWND owner, const FileDialogRequest&)>;

// The window's controls, by handle; the template's by their ids.
struct DialogHandles {
  HWND dialog = nullptr;
  HWND messageEdit = nullptr;
  HWND pathEdit = nullptr;
  HWND percentEdit = nullptr;
  HWND upgradeProgress = nullptr;
};

class COndrelDlg : private DialogShell {
 public:
  struct Options {
    FileChooser chooseFile;
    // The caption of the warning box: the application's name.
    std::wstring applicationName;
    // The language of the template's texts and the spoken names; it
    // outlives the window.
    const Catalog* catalog = &EnglishCatalog();
  };

  // `session` is the application's, for the window's whole life.
  COndrelDlg(Session& session, Options options);
  ~COndrelDlg() override;
  COndrelDlg(const COndrelDlg&) = delete;
  COndrelDlg& operator=(const COndrelDlg&) = delete;

  // Creates the window, runs it until it closes, destroys it.
  int DoModal();

  const DialogHandles& Handles() const { return handles_; }
  // The language of the window's own texts.
  const Catalog& Texts() const { return *options_.catalog; }
  // The message filter of the modal loop and of PumpPendingMessages: true
  // when the message was handled and must not be dispatched.
  bool PreTranslateMessage(MSG& msg);
  bool Ended() const { return ended_; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  BOOL OnInitDialog();
  // The steps of InitDialog that are this window's.
  void WatchDeviceEvents(HidBackend& backend) override;
  Window& CreateRunTimeControls() override;
  void FocusDeviceStatus() override;
  void MakeRunTimeControls();
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // The backend's hotplug wake-up fired: every arrival and removal that
  // waits goes to the session, then the wait is armed again.
  void OnDeviceChange();
  void ArmDeviceEventWait();
  void Close();
  bool FocusIsPushButton() const;

  Session& session_;
  Options options_;
  DialogHandles handles_;
  std::unique_ptr<Win32Window> window_;
  HICON icon_ = nullptr;
  HANDLE deviceEvents_ = nullptr;  // the backend's hotplug wake-up
  HANDLE deviceEventWait_ = nullptr;
  bool closing_ = false;
  bool ended_ = false;
};

}  // namespace tavix
