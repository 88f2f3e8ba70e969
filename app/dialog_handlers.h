// SPDX-License-Identifier: MIT
#pragma once
// The main window's handlers that are not toolkit work: every front end (the
// Qt dialog, the CLI, tests) calls these on its UI thread.

namespace tavix {

enum class DeviceEvent { Arrival, RemoveComplete };

// A HID interface arrived or left: a new scan, unless an upgrade runs.
void OnDeviceChange(DeviceEvent event);
// The message filter saw the Tab key go down.
void OnTabKeyDown();
// Enter: the path box into selectedPath (without the display line breaks),
// then the Upgrade action. The window stays open.
void OnOK();
// Esc, the close box: hands CMD_EXIT to the unit, waits one second without
// dispatching, sets WindowClosing. The caller then closes its window.
void OnCancel();

}  // namespace tavix
