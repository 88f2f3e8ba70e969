// SPDX-License-Identifier: MIT
#pragma once
// COndrelApp: the utility's start and end. InitInstance takes the
// single-instance lock, hands a second copy over to the search for a window
// captioned "dur2", and runs the main window modally in the first copy.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "channel/hid_backend.h"
#include "session/session.h"

namespace tavix {

// Makes the backend the first copy reaches units through. A second copy
// never calls it, so it never touches a device.
using BackendFactory = std::function<std::unique_ptr<HidBackend>()>;

class COndrelApp {
 public:
  // `instanceName` names the single-instance lock: each program has its
  // own, so a running demo never keeps the utility from starting.
  explicit COndrelApp(BackendFactory makeBackend, std::string_view instanceName);
  ~COndrelApp();
  COndrelApp(const COndrelApp&) = delete;
  COndrelApp& operator=(const COndrelApp&) = delete;

  // Runs on an existing QApplication. Returns false in every outcome: the
  // process ends after it.
  bool InitInstance();

  // The dialog's session (tests look at what it is doing).
  const Session& EngineSession() const { return session_; }

 private:
  BackendFactory makeBackend_;
  std::string instanceName_;
  std::unique_ptr<HidBackend> backend_;
  // The dialog's state, kept from one upgrade run to the next.
  Session session_;
};

// Ends the wait cursor of start-up, once: when the main window shows, or
// earlier when a box of the first scan shows before it.
void EndStartupWaitCursor();

}  // namespace tavix
