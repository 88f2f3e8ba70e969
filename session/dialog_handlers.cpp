// SPDX-License-Identifier: MIT
#include "session/dialog_handlers.h"

#include <chrono>
#include <optional>
#include <thread>

#include "ports/window_ops.h"
#include "protocol/requests.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/session.h"
#include "session/upgrade_run.h"

namespace tavix {

void OnDeviceChange(Session& session, DeviceEvent event) {
  // An upgrade owns the unit: events are dropped, not remembered for later.
  if (session.UpgradeInProgress()) return;
  // Inside a file check's wait the scan waits for the verdict.
  if (session.Defers(Handler::DeviceChange)) return session.Defer(Handler::DeviceChange);
  if (!session.Admits(Handler::DeviceChange)) return;
  switch (event) {
    case DeviceEvent::RemoveComplete:
    case DeviceEvent::Arrival: ScanDevices(session); break;
  }
}

void OnTabKeyDown(Session& session) {
  if (session.Admits(Handler::TabKey)) session.window.TabPressed = 1;
}

void OnOK(Session& session) {
  // Enter during a run or a file check changes nothing: their pumps
  // dispatch key presses.
  if (!session.Admits(Handler::Upgrade)) return;
  session.file.selectedPath = PathFromDisplay(session.Ui().PathText());
  OnUpgrade(session);
}

void TakeDeferredCommands(Session& session) {
  while (const std::optional<Handler> handler = session.TakeDeferred()) {
    if (*handler == Handler::DeviceChange) OnDeviceChange(session, DeviceEvent::Arrival);
    if (*handler == Handler::BrowseFile) OnBrowseFile(session);
  }
}

bool OnCancel(Session& session) {
  if (!session.Admits(Handler::Close)) return false;
  // From here on no handler runs and every wait ends: nothing may follow
  // CMD_EXIT, and a scan would re-identify the unit it just released.
  BeginClosing(session);
  SendExit(session.channel);
  // Give the writer time to hand the request over; nothing is dispatched
  // meanwhile, so a running transfer is frozen too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return true;
}

}  // namespace tavix
