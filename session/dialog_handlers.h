// SPDX-License-Identifier: MIT
#pragma once
// The main window's handlers that are not toolkit work, run on the
// session's thread: the windows' commands reach them there (Session::Post),
// the CLI and tests call them directly. Each asks the session first whether it may run
// now (it may be nested inside an answer wait).

namespace tavix {

class Session;

enum class DeviceEvent { Arrival, RemoveComplete };

// A HID interface arrived or left: a new scan, unless an upgrade runs or
// the window is closing.
void OnDeviceChange(Session& session, DeviceEvent event);
// The message filter saw the Tab key go down.
void OnTabKeyDown(Session& session);
// Enter: the path box into selectedPath (without the display line breaks),
// then the Upgrade action. The window stays open.
void OnOK(Session& session);
// Runs the scan and the Browse that arrived during a file check's wait,
// in the order they came.
void TakeDeferredCommands(Session& session);
// Esc, the close box: the session is closing from now on; hands CMD_EXIT to
// the unit and waits one second without dispatching. True when the caller
// is to close its window now; false when it is already closing.
bool OnCancel(Session& session);

}  // namespace tavix
