// SPDX-License-Identifier: MIT
#include "session/window_start.h"

#include <string>
#include <utility>
#include <vector>

#include "channel/report_channel.h"
#include "ports/text.h"
#include "ports/window_ops.h"
#include "session/device_scan.h"
#include "session/dialog_handlers.h"

namespace tavix {

WindowApplication::WindowApplication(BackendFactory makeBackend) : makeBackend_(std::move(makeBackend)) {}

WindowApplication::~WindowApplication() {
  if (backend_) {
    session_.channel.Close();
    session_.SetBackend(nullptr);
  }
}

bool WindowApplication::InitInstance(ApplicationShell& shell) {
  // A second copy ends here, before it could touch a device.
  if (!shell.TakeInstanceLock()) return false;
  if (!shell.StartPlatformServices()) return false;

  backend_ = makeBackend_ ? makeBackend_() : nullptr;
  session_.SetBackend(backend_.get());

  shell.RunMainWindow(session_);
  return false;
}

std::vector<std::string> BeginDialog(Session& session, DialogShell& shell) {
  // No periodic timer: PumpWindowMessages bounds its own wait instead of
  // counting on a stream of timer events.
  std::vector<std::string> threadFailures = session.channel.StartThreads();
  session.SetWindow(&shell.CreateRunTimeControls());
  return threadFailures;
}

void FirstSteps(Session& session, const std::vector<std::string>& threadFailures) {
  // A report thread that could not be made is told now that the window can
  // show its box.
  for (const std::string& text : threadFailures) session.Ui().ShowWarningBox(text);

  session.Ui().ShowLastStatus(N_("No last status."));
  session.Ui().SetFocus(FocusTarget::DeviceStatus);
  ScanDevices(session);
}

void InitDialog(Session& session, DialogShell& shell) {
  FirstSteps(session, BeginDialog(session, shell));
  shell.AfterFirstScan();
}

void OnHotplugWake(Session& session) {
  HidBackend* backend = session.Backend();
  if (!backend) return;
  // Any HID interface arriving or leaving (a mouse as much as the unit) is a
  // device event; the session drops it while an upgrade runs.
  for (const HotplugEvent& event : backend->ReadHotplugEvents())
    OnDeviceChange(session,
                   event.action == HotplugAction::Added ? DeviceEvent::Arrival : DeviceEvent::RemoveComplete);
}

}  // namespace tavix
