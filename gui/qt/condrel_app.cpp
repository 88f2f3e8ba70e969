// SPDX-License-Identifier: MIT
#include "gui/qt/condrel_app.h"

#include <QApplication>
#include <optional>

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
    : instanceName_(instanceName), engine_(std::move(makeBackend)) {}

bool COndrelApp::InitInstance() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  startupCursorShown = true;
  engine_.InitInstance(*this);
  EndStartupWaitCursor();
  return false;
}

bool COndrelApp::TakeInstanceLock() {
  InstanceLock lock = InstanceLock::Take(instanceName_);
  if (lock.Result() == InstanceLock::State::HeldElsewhere) {
    // A second copy: give up the lock attempt and bring a window captioned
    // "dur2" forward if one exists.
    lock.Release();
    RestoreWindowCaptioned(kOtherInstanceCaption);
    return false;
  }
  instanceLock.emplace(std::move(lock));
  return true;
}

void COndrelApp::RunMainWindow(Session& session) {
  COndrelDlg dialog(session, *catalog_);
  dialog.DoModal();
}

}  // namespace tavix
