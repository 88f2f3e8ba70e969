#pragma once
// What every unit command sets up around the engine: the device backend
// (real units through hidraw, or the simulated unit), the console window,
// Ctrl+C handling, the trace, and the report threads; and what it tears down.
#include <memory>
#include <string>

#include "cli/console_window.h"

namespace tavix::cli {

struct UnitOptions {
  bool simulate = false;
  std::string profile;      // empty: the default ready unit
  std::string transcript;   // --sim-transcript
  std::string receivedDir;  // --sim-received
  bool trace = false;
  bool json = false;
};

class UnitSession {
 public:
  // Null, with the reason in `error`, when a simulation option is unusable.
  static std::unique_ptr<UnitSession> Start(const UnitOptions& options, std::string& error);
  ~UnitSession();
  UnitSession(const UnitSession&) = delete;
  UnitSession& operator=(const UnitSession&) = delete;

  ConsoleWindow& Window() { return *window_; }

  // ScanDevices with this window; when a unit was found but could not be
  // opened, says why on stderr (for lack of permission: how to grant it).
  void Scan();

  // After the run: writes the images the simulated unit received, when
  // asked. False (with a note on stderr) when that failed.
  bool Finish();

  struct Backends;

 private:
  UnitSession() = default;
  UnitOptions options_;
  std::unique_ptr<ConsoleWindow> window_;
  std::unique_ptr<Backends> backends_;
};

}  // namespace tavix::cli
