// SPDX-License-Identifier: MIT
#pragma once
// COndrelApp: the utility's start and end on Windows. InitInstance shows the
// wait cursor, checks the single-instance semaphore, starts Windows Sockets,
// and runs the main window modally in the first copy.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "channel/hid_backend.h"
#include "session/session.h"

namespace tavix {

// Makes the backend the first copy reaches units through. A second copy
// never calls it, so it never touches a device.
using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

class COndrelApp {
 public:
  // `semaphoreName` names the single-instance guard: each program has its
  // own. `simulatedHotplug`, when given, yields the simulated unit's hotplug
  // event once the backend exists (the demo).
  COndrelApp(BackendFactory makeBackend, const char* semaphoreName,
             std::function<HANDLE()> simulatedHotplug = {});
  ~COndrelApp();
  COndrelApp(const COndrelApp&) = delete;
  COndrelApp& operator=(const COndrelApp&) = delete;

  // False in every outcome: the process ends after it.
  bool InitInstance();

  // The dialog's session (tests look at what it is doing).
  const Session& EngineSession() const { return session_; }

 private:
  BackendFactory makeBackend_;
  const char* semaphoreName_;
  std::function<HANDLE()> simulatedHotplug_;
  std::unique_ptr<HidBackend> backend_;
  // The dialog's state, kept from one upgrade run to the next.
  Session session_;
};

// The application's name, the caption of its message boxes: the program's
// file name without its extension.
std::wstring ApplicationName();

}  // namespace tavix
