// SPDX-License-Identifier: MIT
#pragma once
// The start and the end of the utility's window, in the one order every
// window front end keeps (the Qt window, the native Windows dialog):
//
//   InitInstance: the single-instance lock (a second copy ends there), the
//   platform's services, the backend made and installed, the main window run
//   modally.
//   The window's initialisation: the report threads started, the run-time
//   controls made and given to the session as its window; then, on the
//   session's thread, a thread that could not be made told in a box (only
//   now can a box show), "No last status.", the focus on Device Status,
//   the first scan. Device events are heard from then on: the session
//   waits on the backend's hotplug wake-up between commands.
//   The end: the report threads stopped and the unit let go before the
//   backend goes.
//
// The steps in between that are a toolkit's own (its lock, its controls,
// its event loop) are the front end's, through ApplicationShell and
// DialogShell.
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
// template's controls exist before the initialisation runs.
class DialogShell {
 public:
  virtual ~DialogShell() = default;
  // Creates the four run-time controls (and what hangs on them); returns
  // the window operations that report on them from now on, for the
  // session's thread.
  virtual Window& CreateRunTimeControls() = 0;
  // After the first scan, before the window shows.
  virtual void AfterFirstScan() {}
};

// The window's thread's part of the initialisation: the report threads
// started and the run-time controls made, in that order, the session's
// window set to what CreateRunTimeControls returned. Returns the texts of
// the threads that could not be made.
std::vector<std::string> BeginDialog(Session& session, DialogShell& shell);
// The session's thread's part: each of `threadFailures` in a box, "No last
// status.", the focus on the Device Status box, the first scan.
void FirstSteps(Session& session, const std::vector<std::string>& threadFailures);
// The whole initialisation on one thread, in its order (tests).
void InitDialog(Session& session, DialogShell& shell);

// Every device arrival and removal that waits goes to OnDeviceChange, which
// asks the session whether a scan may run. Without a backend, nothing.
void OnHotplugWake(Session& session);

}  // namespace tavix
