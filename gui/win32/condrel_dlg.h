// SPDX-License-Identifier: MIT
#pragma once
// COndrelDlg: the main window, dialog template 102 run by the window
// system's dialog manager. It creates the four run-time controls and runs
// the modal loop with the message filter (Tab, and Enter as the OK
// command). The session works on a thread of its own (EngineThread): the
// window's commands reach it queued, and its window operations come back
// queued to this thread, where Win32Window carries them out. The window's
// thread never waits for the unit.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/catalog.h"
#include "ports/window_ops.h"
#include "session/engine_thread.h"
#include "session/window_start.h"

namespace tavix {

class QueuedWindow;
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
    // The window's caption in place of the template's; empty keeps it.
    std::wstring caption;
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
  // The message filter of the modal loop: true when the message was
  // handled and must not be dispatched.
  bool PreTranslateMessage(MSG& msg);
  bool Ended() const { return ended_; }
  // The window operations as this thread carries them out.
  Win32Window& Operations() { return *window_; }
  // The session closed (Esc, the close box): the loop ends.
  void CloseNow();
  // An upgrade run began or ended: Esc and the close box ask first while
  // one runs.
  void SetUpgradeRunning(bool running) { upgradeRunning_ = running; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  BOOL OnInitDialog();
  // The steps of the initialisation that are this window's.
  Window& CreateRunTimeControls() override;
  void MakeRunTimeControls();
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnPaint();
  // Runs `call` on this thread after the calls queued before it (a posted
  // message carries them over).
  void RunOnWindowThread(std::function<void()> call);
  void RunQueuedCalls();
  // Dispatches one message through the filter; false once the loop is over.
  bool DispatchOne();
  void Close();
  bool FocusIsPushButton() const;

  Session& session_;
  Options options_;
  DialogHandles handles_;
  std::unique_ptr<Win32Window> window_;
  std::unique_ptr<QueuedWindow> queued_;
  HICON icon_ = nullptr;
  std::mutex callsMutex_;
  std::deque<std::function<void()>> calls_;
  bool closing_ = false;
  bool ended_ = false;
  bool upgradeRunning_ = false;
  bool askingToStop_ = false;
  // Declared last: it stops first, while everything it reports to is alive.
  EngineThread engine_{session_};
};

}  // namespace tavix
