// SPDX-License-Identifier: MIT
#pragma once
// The start and the end of the utility's window, in the one order every
// window front end keeps (the Qt window, the native Windows dialog):
//
//   InitInstance: the single-instance lock (a second copy ends there), the
//   platform's services, the backend made and installed, the main window run
//   modally.
//   The window's initialisation: device events watched through the
//   backend's hotplug wake-up, the report threads started, the window
//   operations installed, a thread that could not be made told in a box
//   (only now can a box show), "No last status.", the first scan.
//   The end: the report threads stopped and the unit let go before the
//   backend goes.
//
// The steps in between that are a toolkit's own (its lock, its controls,
// its event loop) are the front end's, through ApplicationShell and
// DialogShell.
#include <functional>
#include <memory>

#include "channel/hid_backend.h"
#include "session/session.h"

namespace tavix {

class Window;

// Makes the backend the first copy reaches units through. A second copy
// never calls it, so it never touches a device.
using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

// The application's steps that belong to its toolkit and its platform.
class ApplicationShell {
 public:
  virtual ~ApplicationShell() = default;
  // Takes the single-instance lock, held until the process ends. False in a
  // second copy, which has given the attempt up and brought a window
  // captioned "dur2" forward. A lock that cannot be made counts as taken.
  virtual bool TakeInstanceLock() = 0;
  // Starts what the platform asks for before the window (sockets). False
  // when that fails; the user has been told.
  virtual bool StartPlatformServices() = 0;
  // Runs the main window modally on `session`, until it closes.
  virtual void RunMainWindow(Session& session) = 0;
};

// The engine's side of a window front end: the session and the backend,
// for the life of the process's window.
class WindowApplication {
 public:
  explicit WindowApplication(BackendFactory makeBackend);
  // The report threads would end with the process; they are stopped here
  // only so that no thread still reads a device of the backend that goes.
  ~WindowApplication();
  WindowApplication(const WindowApplication&) = delete;
  WindowApplication& operator=(const WindowApplication&) = delete;

  // InitInstance in its order. False in every outcome: the process ends
  // after it.
  bool InitInstance(ApplicationShell& shell);

  // The dialog's session, kept from one upgrade run to the next.
  Session& EngineSession() { return session_; }
  const Session& EngineSession() const { return session_; }

 private:
  BackendFactory makeBackend_;
  std::unique_ptr<HidBackend> backend_;
  Session session_;
};

// The window's steps of its initialisation that belong to its toolkit. The
// template's controls exist before InitDialog runs.
class DialogShell {
 public:
  virtual ~DialogShell() = default;
  // Plugs the backend's hotplug wake-up into the window's event loop; when
  // it fires, the window calls OnHotplugWake on its thread.
  virtual void WatchDeviceEvents(HidBackend& backend) = 0;
  // Creates the four run-time controls (and what hangs on them); returns
  // the window operations that report on them from now on.
  virtual Window& CreateRunTimeControls() = 0;
  // Moves the keyboard focus to the Device Status box.
  virtual void FocusDeviceStatus() = 0;
  // After the first scan, before the window shows.
  virtual void AfterFirstScan() {}
};

// The window's initialisation in its order. Without an installed backend
// the window has no device events and scans at start only.
void InitDialog(Session& session, DialogShell& shell);

// The hotplug wake-up fired: every arrival and removal that waits goes to
// OnDeviceChange, which asks the session whether a scan may run.
void OnHotplugWake(Session& session);

}  // namespace tavix
