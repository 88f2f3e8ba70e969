// SPDX-License-Identifier: MIT
#pragma once
// COndrelApp: the utility's start and end. InitInstance takes the
// single-instance lock, hands a second copy over to the search for a window
// captioned "dur2", and runs the main window modally in the first copy; the
// order is the engine's (WindowApplication), the steps here are Qt's.
#include <string>
#include <string_view>

#include "ports/catalog.h"
#include "session/window_start.h"

namespace tavix {

class COndrelApp final : private ApplicationShell {
 public:
  // `instanceName` names the single-instance lock: each program has its
  // own, so a running demo never keeps the utility from starting.
  explicit COndrelApp(BackendFactory makeBackend, std::string_view instanceName);

  // Runs on an existing QApplication. Returns false in every outcome: the
  // process ends after it.
  bool InitInstance();
  // The window's texts in `catalog`'s language (English unless set); the
  // catalog outlives the application.
  void UseCatalog(const Catalog& catalog) { catalog_ = &catalog; }

  // The dialog's session (tests look at what it is doing).
  const Session& EngineSession() const { return engine_.EngineSession(); }
  Session& EngineSession() { return engine_.EngineSession(); }

 private:
  bool TakeInstanceLock() override;
  // Nothing to start for sockets on this system: the start-up succeeds.
  bool StartPlatformServices() override { return true; }
  void RunMainWindow(Session& session) override;

  std::string instanceName_;
  const Catalog* catalog_ = &EnglishCatalog();
  WindowApplication engine_;
};

// Ends the wait cursor of start-up, once: when the main window shows, or
// earlier when a box of the first scan shows before it.
void EndStartupWaitCursor();

}  // namespace tavix
