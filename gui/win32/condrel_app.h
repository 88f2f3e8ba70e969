// SPDX-License-Identifier: MIT
#pragma once
// COndrelApp: the utility's start and end on Windows. InitInstance shows the
// wait cursor, checks the single-instance semaphore, starts Windows Sockets,
// and runs the main window modally in the first copy; the order is the
// engine's (WindowApplication), the steps here are the platform's.
#include <windows.h>

#include <string>

#include <memory>

#include "ports/catalog.h"
#include "session/window_start.h"

namespace tavix {

class COndrelApp final : private ApplicationShell {
 public:
  // `semaphoreName` names the single-instance guard: each program has its
  // own. `caption` (UTF-8) replaces the window's caption; empty keeps the
  // template's.
  COndrelApp(BackendFactory makeBackend, const char* semaphoreName, std::string caption = {});

  // False in every outcome: the process ends after it.
  bool InitInstance();

  // The dialog's session (a demo sets its waits from its profile).
  Session& EngineSession() { return engine_.EngineSession(); }

 private:
  bool TakeInstanceLock() override;
  bool StartPlatformServices() override;
  void RunMainWindow(Session& session) override;

  const char* semaphoreName_;
  std::string caption_;
  // The user's display language, for the window's texts.
  std::unique_ptr<Catalog> catalog_ = LoadUserCatalog("tavix-upgrade");
  WindowApplication engine_;
};

// The application's name, the caption of its message boxes: the program's
// file name without its extension.
std::wstring ApplicationName();

}  // namespace tavix
