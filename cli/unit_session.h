// SPDX-License-Identifier: MIT
#pragma once
// What every unit command sets up around the engine: the device backend
// (real units through hidraw, or the simulated unit), the console window
// and its view, the stop signals, the trace, and the report threads; which
// unit the command works on; and how it ends (the note on stderr, the
// result for the view).
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "cli/console_view.h"
#include "cli/console_window.h"
#include "cli/progress_text.h"

namespace tavix::cli {

enum class OutputForm { Plain, Events, Ops };

struct UnitOptions {
  bool simulate = false;
  std::string profile;      // empty: the default ready unit
  std::string transcript;   // --sim-transcript
  std::string receivedDir;  // --sim-received
  bool trace = false;
  std::string traceFile;    // --trace-file
  OutputForm form = OutputForm::Plain;
  Verbosity verbosity = Verbosity::Normal;
  std::string device;  // --device PATH
  std::string serial;  // --serial SN
  ProgressStyle progress = ProgressStyle::Auto;  // --progress
  // --wait[=SECONDS]: wait for a unit to be attached; zero: without limit.
  std::optional<std::chrono::seconds> wait;
};

// A Tavix unit an enumeration found, before anything was asked of it.
struct UnitFound {
  std::string path;
  std::uint16_t productId = 0;
};

class UnitSession {
 public:
  // Null, with the reason in `error`, when a simulation option is unusable.
  // The texts people read are in the language of `catalog` (the user's,
  // loaded once by main), which outlives the session.
  static std::unique_ptr<UnitSession> Start(const UnitOptions& options, std::string_view command,
                                            const Catalog& catalog, Words& error);
  ~UnitSession();
  UnitSession(const UnitSession&) = delete;
  UnitSession& operator=(const UnitSession&) = delete;

  ConsoleWindow& Window() { return *window_; }
  // The engine's session, for the command's whole life.
  Session& Engine() { return engine_; }
  ConsoleView& View() { return *view_; }

  // The Tavix units present, sorted by path.
  std::vector<UnitFound> FindUnits();
  // Identifies one unit on its own, showing nothing (`list`, `--serial`).
  UnitFacts Probe(const UnitFound& unit);

  // Picks the unit by --device or --serial, or the only one (after --wait
  // waited for one); from then on the engine sees that unit alone. 0 when one was chosen, else the exit
  // code, with the note on stderr and the result given.
  int ChooseUnit();

  // Scans and identifies the chosen unit, with no automatic file check. 0
  // when the unit was opened (the engine then identified it:
  // Session::LastScanOutcome says how that went), else the exit code, ended
  // as ChooseUnit does.
  int Scan();
  // The chosen unit as the dialog's boxes show it now.
  UnitFacts ChosenUnit();

  // Ends the command: a failure's note on stderr ("tavix-upgrade-cli: "),
  // the result for the view. The sentence of the result is the Last Status
  // when there is one, else the note. Returns the exit code. What fails
  // after the work (writing the simulation's received images, the output
  // itself) is an error of its own: its note follows the run's. After a
  // success it is the result's sentence and the exit status is 1, so a
  // failure never carries a success sentence; a command that failed keeps
  // its own exit status and sentence.
  int End(int exitCode, const Words& note = {});
  // A note of the front end on stderr, in the user's language.
  void Note(const Words& text) const;
  const Catalog& Texts() const { return *catalog_; }

  struct Backends;

 private:
  UnitSession() = default;
  bool WriteReceivedImages(Words& why);
  // --wait: blocks until a unit the command may take is attached (true) or
  // the time is up (false). Wakes on the backend's arrival events; a stop
  // signal ends the program from here.
  bool WaitForUnit(std::chrono::seconds limit);
  bool Wanted(const std::vector<UnitFound>& units) const;
  // A stop signal outside a run: the program ends here, its result given.
  [[noreturn]] void Stop(int signal);

  UnitOptions options_;
  const Catalog* catalog_ = &EnglishCatalog();
  Session engine_;
  std::unique_ptr<ConsoleView> view_;
  std::unique_ptr<ConsoleWindow> window_;
  std::unique_ptr<Backends> backends_;
  UnitFound chosen_;
};

// A line of the front end on stderr: "tavix-upgrade-cli: " and the text in
// the language of `catalog`.
void PrintNote(const Catalog& catalog, const Words& text);

}  // namespace tavix::cli
