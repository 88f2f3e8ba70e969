// SPDX-License-Identifier: MIT
#include "ports/window_ops.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tavix {
namespace {

// The window in place when nothing else is installed: no output, and waits
// that sleep until the deadline or a wake-up.
class NullWindow final : public Window {
 public:
  void ShowMessage(std::string_view) override {}
  void ShowLastStatus(std::string_view) override {}
  void SetFieldText(Field, std::string_view) override {}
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
  // Kept although nothing is displayed, so that PathText gives back what was last set.
  void SetPathText(std::string_view text) override { path_ = text; }
  std::string PathText() override { return path_; }
  void ShowWarningBox(std::string_view) override {}
  // Gives the same answer as a dialog the user cancelled.
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest&) override { return std::nullopt; }
  void PumpPendingMessages() override {}
  void PumpWindowMessages() override {}
  void WaitForEvents(std::chrono::steady_clock::time_point deadline) override {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so a WakeUp that came before this call ends the
    // wait at once, and a spurious wake-up goes back to sleep until the deadline.
    wake_.wait_until(lock, deadline, [this] { return woken_; });
    // Uses up the wake-up, so the next wait sleeps again. Several WakeUp calls before one wait
    // count as one.
    woken_ = false;
  }
  void WakeUp() override {
    {
      // The flag is set under the mutex; otherwise it could change between the waiter's test and
      // its sleep, and the notification would be lost until the deadline.
      std::lock_guard lock(mutex_);
      woken_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

NullWindow nullWindow;
// Never null, so the forwarding functions call through it without a check.
Window* installed = &nullWindow;
// Guards `installed` against the report reader, which wakes the window
// from its own thread.
std::mutex installMutex;

}  // namespace

// Keeps only the pointer: the caller owns the window and must install another, or nullptr, before
// destroying it.
void InstallWindow(Window* window) {
  std::lock_guard lock(installMutex);
  installed = window ? window : &nullWindow;
}

// Holds the lock through the WakeUp call, so once InstallWindow returns, no other thread is still
// inside the old window's WakeUp through here. A window's WakeUp must therefore not call
// InstallWindow, which takes the same lock.
void WakeCurrentWindow() {
  std::lock_guard lock(installMutex);
  installed->WakeUp();
}

// This and the forwarding functions below read the pointer without the lock, so they belong on the
// thread that installs windows; other threads go through WakeCurrentWindow.
Window& CurrentWindow() { return *installed; }

void ShowMessage(std::string_view text) { installed->ShowMessage(text); }
void ShowLastStatus(std::string_view text) { installed->ShowLastStatus(text); }
void SetFieldText(Field box, std::string_view text) { installed->SetFieldText(box, text); }
void SetControlEnabled(Control control, bool enabled) { installed->SetControlEnabled(control, enabled); }
void MakeDefaultButton(Control button) { installed->MakeDefaultButton(button); }
void SetProgressRange(int maximum) { installed->SetProgressRange(maximum); }
void SetProgressPos(int position) { installed->SetProgressPos(position); }
void SetPercentText(std::string_view text) { installed->SetPercentText(text); }
void ErrorBeep() { installed->ErrorBeep(); }
void DoneBeep() { installed->DoneBeep(); }
void SetFocus(FocusTarget target) { installed->SetFocus(target); }
void ShowFocusCues() { installed->ShowFocusCues(); }
void SetPercentTabStop(bool tabStop) { installed->SetPercentTabStop(tabStop); }
void SetPathText(std::string_view text) { installed->SetPathText(text); }
std::string PathText() { return installed->PathText(); }
void ShowWarningBox(std::string_view text) { installed->ShowWarningBox(text); }
std::optional<std::string> AskFirmwareFile(const FileDialogRequest& request) {
  return installed->AskFirmwareFile(request);
}
void ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                     int selection) {
  installed->ShowDeviceLists(paths, names, selection);
}
void PumpPendingMessages() { installed->PumpPendingMessages(); }
void PumpWindowMessages() { installed->PumpWindowMessages(); }

// Meant for Upgrade and BrowseFile: with any other control the focus still goes to BrowseFile
// while that control becomes the default.
void FocusAndDefault(Control button) {
  SetFocus(button == Control::Upgrade ? FocusTarget::Upgrade : FocusTarget::BrowseFile);
  MakeDefaultButton(button);
  ShowFocusCues();
}

}  // namespace tavix
