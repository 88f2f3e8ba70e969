// SPDX-License-Identifier: MIT
#include "gui/qt/condrel_app.h"

#include <QApplication>
#include <optional>

#include "channel/report_channel.h"
#include "gui/qt/condrel_dlg.h"
#include "gui/qt/single_instance.h"

namespace tavix {
namespace {

bool startupCursorShown = false;

// The first copy's lock, held until the process ends (the kernel drops it
// then, so a later start runs normally).
std::optional<InstanceLock> instanceLock;

}  // namespace

void EndStartupWaitCursor() {
  if (!startupCursorShown) return;
  startupCursorShown = false;
  QApplication::restoreOverrideCursor();
}

COndrelApp::COndrelApp(BackendFactory makeBackend, std::string_view instanceName)
    : makeBackend_(std::move(makeBackend)), instanceName_(instanceName) {}

COndrelApp::~COndrelApp() {
  // The report threads would end with the process; they are stopped here
  // only so that no thread still reads a device of the backend that goes.
  if (backend_) {
    session_.channel.StopThreads();
    session_.channel.DeviceHandle.Replace(nullptr);
    InstallBackend(nullptr);
  }
}

bool COndrelApp::InitInstance() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  startupCursorShown = true;

  InstanceLock lock = InstanceLock::Take(instanceName_);
  if (lock.Result() == InstanceLock::State::HeldElsewhere) {
    // A second copy: give up the lock attempt, bring a window captioned
    // "dur2" forward if one exists, and end without a window of its own.
    lock.Release();
    RestoreWindowCaptioned(kOtherInstanceCaption);
    EndStartupWaitCursor();
    return false;
  }
  // A lock that cannot be made counts as a first copy.
  instanceLock.emplace(std::move(lock));

  // Nothing to start for sockets on this system: the start-up succeeds.

  backend_ = makeBackend_ ? makeBackend_() : nullptr;
  InstallBackend(backend_.get());

  {
    COndrelDlg dialog(session_);
    dialog.DoModal();
  }
  EndStartupWaitCursor();
  return false;
}

}  // namespace tavix
