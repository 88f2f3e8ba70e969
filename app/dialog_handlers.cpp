// SPDX-License-Identifier: MIT
#include "app/dialog_handlers.h"

#include <chrono>
#include <thread>

#include "app/window_ops.h"
#include "firmware/file_check.h"
#include "hid/device_scan.h"
#include "protocol/requests.h"
#include "upgrade/upgrade_run.h"

namespace tavix {

void OnDeviceChange(DeviceEvent event) {
  // An upgrade owns the unit: events are dropped, not remembered for later.
  if (UpgradeInProgress == 1) return;
  switch (event) {
    case DeviceEvent::RemoveComplete:
    case DeviceEvent::Arrival: ScanDevices(); break;
  }
}

void OnTabKeyDown() { TabPressed = 1; }

void OnOK() {
  // Enter during a run or a file check changes nothing: their pumps
  // dispatch key presses.
  if (UpgradeRunActive() || FileCheckWaiting()) return;
  selectedPath = PathFromDisplay(PathText());
  OnUpgrade();
}

void OnCancel() {
  SendExit();
  // Give the writer time to hand the request over; nothing is dispatched
  // meanwhile, so a running transfer is frozen too.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  WindowClosing = 1;
}

}  // namespace tavix
