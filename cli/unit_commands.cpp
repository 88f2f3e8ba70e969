// SPDX-License-Identifier: MIT
#include "cli/unit_commands.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/event_view.h"
#include "cli/exit_codes.h"
#include "cli/failure_notes.h"
#include "cli/file_problems.h"
#include "cli/interrupt_watch.h"
#include "cli/plain_view.h"
#include "cli/terminal_text.h"
#include "cli/output_width.h"
#include "cli/text_width.h"
#include "cli/unit_session.h"
#include "cli/usage_problem.h"
#include "ports/text.h"
#include "ports/utf8_path.h"
#include "ports/window_ops.h"
#include "session/check_outcome.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/run_outcome.h"
#include "session/scan_outcome.h"
#include "session/session.h"
#include "session/upgrade_run.h"

namespace tavix::cli {
namespace {

struct UnitCommandOptions {
  UnitOptions unit;
  bool json = false;
  bool jsonOps = false;
  std::string file;  // upgrade only
  bool autoPick = false;
  std::string wait;  // --wait's value as given
  const Catalog* catalog = &EnglishCatalog();  // the user's language
};

namespace fs = std::filesystem;

// The firmware files an upgrade may read: FILE, or with --auto every file of
// the working directory the automatic pick could take.
std::vector<fs::path> FirmwareCandidates(const UnitCommandOptions& options) {
  std::vector<fs::path> files;
  if (!options.file.empty()) files.push_back(PathFromUtf8(options.file));
  if (!options.autoPick) return files;
  for (const std::string& found : FindFirmwareFiles()) files.push_back(PathFromUtf8(found));
  return files;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// What the simulation writes (the transcript, the received images) must
// never land on a firmware file the run reads, nor create folders the user
// did not make: checked before anything is written.
Words SimOutputProblem(const UnitOptions& unit, const std::vector<fs::path>& firmware) {
  struct Output {
    const char* option;
    const std::string& value;
    std::vector<fs::path> writes;  // the files it writes
  };
  const fs::path received = PathFromUtf8(unit.receivedDir);
  const Output outputs[] = {
      {"--sim-transcript", unit.transcript, {PathFromUtf8(unit.transcript)}},
      {"--sim-received", unit.receivedDir, {received, received / "mother.bin", received / "slave.bin"}},
  };
  for (const Output& output : outputs) {
    if (output.value.empty()) continue;
    for (const fs::path& written : output.writes)
      for (const fs::path& file : firmware)
        if (SameFile(written, file))
          // TRANSLATORS: "--sim-received out would write over the firmware file /tmp/final.bin; ..."
          return Words::Of(N_("%1$s %2$s would write over the firmware file %3$s; name another place"),
                           {std::string(output.option), output.value, Utf8FromPath(file)});
    std::error_code error;
    const fs::path parent = fs::absolute(output.writes.front(), error).parent_path();
    if (!fs::is_directory(parent, error))
      return Words::Of(N_("%1$s %2$s: the folder %3$s does not exist (it is not created); make it first or name "
                          "another place"),
                       {std::string(output.option), output.value, Utf8FromPath(parent)});
  }
  return {};
}

std::unique_ptr<UnitSession> StartSession(const UnitOptions& options, std::string_view command,
                                          const Catalog& catalog, int& exitCode) {
  Words error;
  std::unique_ptr<UnitSession> session = UnitSession::Start(options, command, catalog, error);
  if (!session) {
    PrintNote(catalog, error);
    exitCode = kExitUsage;
  }
  return session;
}

// Where the table is wider than the output, each unit as a short record:
// one fact a line, a blank line between units.
void PrintUnitRecords(const std::vector<std::vector<std::string>>& rows, const Catalog& catalog) {
  // TRANSLATORS: the facts of one unit, one a line: "Unit /dev/hidraw3", "  serial SN000123", ...
  static const char* const kLabels[] = {N_("Unit %1$s"), N_("serial %1$s"), N_("software %1$s"),
                                        N_("boot loaders %1$s"), N_("status %1$s")};
  for (std::size_t row = 1; row < rows.size(); ++row) {
    if (row > 1) PrintLine(stdout, "");
    for (std::size_t i = 0; i < rows[row].size(); ++i)
      PrintLine(stdout, (i == 0 ? "" : "  ") + Say(Words::Of(kLabels[i], {rows[row][i]}), catalog));
  }
}

void PrintUnitTable(const std::vector<UnitFacts>& units, const Catalog& catalog) {
  // TRANSLATORS: the headings of the units' table, in capitals where the language writes them.
  const std::vector<std::string> heading{Say(N_("PATH"), catalog), Say(N_("SERIAL"), catalog),
                                         Say(N_("SOFTWARE"), catalog), Say(N_("BOOT LOADERS"), catalog),
                                         Say(N_("STATUS"), catalog)};
  std::vector<std::vector<std::string>> rows{heading};
  const auto trimmed = [](const std::string& text) {
    const std::string shown = WithoutBlanks(text);
    return shown.empty() ? std::string("-") : TerminalText(shown);
  };
  for (const UnitFacts& unit : units) {
    const std::string status = unit.inUse               ? Say(N_("in use by another program"), catalog)
                               : unit.statusText.Empty() ? trimmed(unit.status)
                                                         : trimmed(Render(unit.statusText, catalog));
    rows.push_back({TerminalText(unit.path), trimmed(unit.serial), trimmed(unit.softwareVersion),
                    trimmed(unit.bootloaderVersion), status});
  }
  std::vector<std::size_t> widths(heading.size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], static_cast<std::size_t>(DisplayWidth(row[i])));
  std::size_t tableWidth = 0;
  for (std::size_t width : widths) tableWidth += width + 2;
  const int outputWidth = OutputWidth(stdout);
  if (outputWidth > 0 && tableWidth - 2 > static_cast<std::size_t>(outputWidth))
    return PrintUnitRecords(rows, catalog);
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i)
      line += i + 1 < row.size() ? row[i] + std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ') : row[i];
    std::printf("%s\n", line.c_str());
  }
}

int RunList(const UnitCommandOptions& options) {
  UnitOptions quiet = options.unit;
  quiet.form = OutputForm::Plain;  // list prints its own single object or table
  quiet.verbosity = Verbosity::Quiet;
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(quiet, "list", *options.catalog, exitCode);
  if (!session) return exitCode;
  std::vector<UnitFacts> units;
  for (const UnitFound& unit : session->FindUnits()) units.push_back(session->Probe(unit));
  if (options.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const UnitFacts& unit : units) list.push_back(UnitJson(unit));
    EmitJsonLine(stdout, {{"schema", kJsonSchema}, {"units", list}});
  } else if (!units.empty()) {
    PrintUnitTable(units, *options.catalog);
  }
  if (units.empty()) {
    session->Note(N_("no Tavix unit found; put the unit into upgrade mode and connect it"));
    return kExitNoUnit;
  }
  return kExitOk;
}

int RunIdentify(const UnitCommandOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options.unit, "identify", *options.catalog, exitCode);
  if (!session) return exitCode;
  if ((exitCode = session->ChooseUnit()) != kExitOk) return exitCode;
  if ((exitCode = session->Scan()) != kExitOk) return exitCode;
  session->View().Unit(session->ChosenUnit());
  // A unit with a foreign hardware tag stays "ready" in the engine's sense
  // but is refused: that is no success here.
  const CommandEnd end = EndOfScan(session->Engine().LastScanOutcome().value_or(ScanOutcome::Silent));
  return session->End(end.exitCode, end.note);
}

FileFacts FactsOf(const std::string& path, const HeaderReadResult& read, const std::string& version) {
  FileFacts facts{path, HeaderFormName(read.header.form), "", version, read.fileLength, {}};
  if (read.header.mode != UpgradeMode::None) facts.upgradeMode = std::string(1, static_cast<char>(read.header.mode));
  const FirmwareHeader& header = read.header;
  facts.sizes = {{"M1", header.set1.motherSize}, {"S1", header.set1.slaveSize}};
  if (header.form == HeaderForm::Header128)
    facts.sizes.insert(facts.sizes.end(), {{"M2", header.set2.motherSize}, {"S2", header.set2.slaveSize}});
  return facts;
}

// The file the upgrade reads: FILE as a full path, or the automatic pick's
// one "*Target Software*.bin" of the working directory; empty when --auto
// finds none or several.
std::string UpgradeFile(const UnitCommandOptions& options) {
  if (!options.autoPick) {
    std::error_code ec;
    return Utf8FromPath(std::filesystem::absolute(PathFromUtf8(options.file), ec));
  }
  const std::vector<std::string> found = FindFirmwareFiles();
  return found.size() == 1 ? found.front() : std::string();
}

// "no upgrade was started: " and why, one sentence.
Words NotStarted(const Words& why) { return Words::Of(N_("no upgrade was started: %1$s"), {why}); }

// What an upgrade and a check do before the run: the file is vetted first
// (what cannot be firmware, or what the engine would refuse by its header
// alone, never goes near a unit); then the scan and the unit's judgement of
// exactly this file, each going on only on the engine's outcome. kExitOk
// with the file's full path in `file` when the run may go on, else the
// command's end.
int PrepareRun(UnitSession& session, const UnitCommandOptions& options, std::string& file) {
  int exitCode = kExitOk;
  ConsoleWindow& window = session.Window();
  file = UpgradeFile(options);
  if (file.empty())
    return session.End(kExitFailure, NotStarted(EndOfCheck(FileCheckOutcome::NoSingleFile).note));
  const FileProblems problems = CheckFirmwareFile(PathFromUtf8(file));
  const std::string named = options.autoPick ? file : options.file;
  if (problems.notFirmware)
    return session.End(kExitFailure,
                       Words::Of(N_("%1$s is no firmware file: %2$s"), {named, JoinReasons(problems.reasons)}));
  if (!problems.reasons.empty())
    return session.End(kExitFailure, Words::Of(N_("no upgrade was started: the file would be refused: %1$s"),
                                               {JoinReasons(problems.reasons)}));

  if ((exitCode = session.ChooseUnit()) != kExitOk) return exitCode;
  if ((exitCode = session.Scan()) != kExitOk) return exitCode;
  session.View().Unit(session.ChosenUnit());
  const CommandEnd scanned = EndOfScan(session.Engine().LastScanOutcome().value_or(ScanOutcome::Silent));
  if (scanned.exitCode != kExitOk) return session.End(scanned.exitCode, NotStarted(scanned.note));

  // The named file is judged as a Browse to it would be; the automatic
  // pick's as the window's automatic check judges it (an old boot loader
  // is told of it in the short layout, and the run announces it so).
  CheckNamedFile(session.Engine(), file, options.autoPick ? CheckVariant::Automatic : CheckVariant::Browse);
  session.View().File(FactsOf(file, problems.read, window.BoxText(Field::FileSoftwareVersion)));
  const CommandEnd checked = EndOfCheck(session.Engine().LastFileCheckOutcome().value_or(FileCheckOutcome::NoVerdict));
  if (checked.exitCode != kExitOk) return session.End(checked.exitCode, NotStarted(checked.note));
  return kExitOk;
}

int RunUpgrade(const UnitCommandOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options.unit, "upgrade", *options.catalog, exitCode);
  if (!session) return exitCode;
  ConsoleWindow& window = session->Window();
  std::string file;
  if ((exitCode = PrepareRun(*session, options, file)) != kExitOk) return exitCode;

  // During the run Ctrl+C, SIGTERM and SIGHUP are the Cancel button.
  ArmInterrupts(true);
  UpgradeNamedFile(session->Engine(), file);
  ArmInterrupts(false);
  // The session was idle, so the run was admitted and left its outcome.
  const std::optional<RunOutcome> outcome = session->Engine().LastRunOutcome();
  if (!outcome) return session->End(kExitFailure, NotStarted(N_("the engine was busy")));
  const RunEnd end = EndOfRun(*outcome);
  if (end.exitCode == kExitOk) return session->End(kExitOk);
  // The notes of a stopped run say so themselves; the others say whether
  // the run got as far as its result sentence.
  if (RunStopped(*outcome)) return session->End(end.exitCode, end.note);
  return session->End(end.exitCode, window.LastStatus().Empty()
                                        ? NotStarted(end.note)
                                        : Words::Of(N_("the upgrade failed: %1$s"), {end.note}));
}

constexpr const char* kCheckAcceptedLine = N_("The unit accepts this firmware file; no firmware was sent to it.");

// An upgrade of the file up to the unit's verdict on the run's announcement
// of it, and no further: no start request, no block. A stop signal ends the
// program as outside any run (nothing is written to the unit).
int RunCheck(const UnitCommandOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options.unit, "check", *options.catalog, exitCode);
  if (!session) return exitCode;
  std::string file;
  if ((exitCode = PrepareRun(*session, options, file)) != kExitOk) return exitCode;
  AnnounceNamedFile(session->Engine(), file);
  const std::optional<RunOutcome> outcome = session->Engine().LastRunOutcome();
  if (!outcome) return session->End(kExitFailure, NotStarted(N_("the engine was busy")));
  if (*outcome == RunOutcome::Announced) {
    if (options.unit.form == OutputForm::Plain) PrintLine(stdout, Say(kCheckAcceptedLine, *options.catalog));
    return session->End(kExitOk, kCheckAcceptedLine);
  }
  return session->End(kExitFailure, NotStarted(EndOfRun(*outcome).note));
}

// Option and command descriptions, in the user's language.
auto Translator(const Catalog& catalog) {
  return [&catalog](const char* key) { return Say(key, catalog); };
}

void AddUnitOptions(CLI::App& command, UnitCommandOptions& options, bool choosesUnit) {
  UnitOptions& unit = options.unit;
  const auto tr = Translator(*options.catalog);
  // A flag that may carry a value: "--simulate" alone, or "--simulate=PROFILE"
  // (never the next argument, which is the command's FILE).
  CLI::Option* simulate = command.add_flag(
      "--simulate", unit.profile,
      tr(N_("Talk to simulated units instead of real ones; =PROFILE.json sets their behaviour (default: one ready unit)")));
  simulate->option_text("[=PROFILE.json]");
  command.add_option("--sim-transcript", unit.transcript, tr(N_("Record every report of the simulation in FILE")))
      ->needs(simulate)
      ->option_text("FILE");
  command
      .add_option("--sim-received", unit.receivedDir,
                  tr(N_("After the run, write the images the simulated unit received into DIR")))
      ->needs(simulate)
      ->option_text("DIR");
  CLI::Option* trace =
      command.add_flag("--trace", unit.trace, tr(N_("Write the diagnostic trace to stderr, one \"trace: \" line each")));
  command.add_option("--trace-file", unit.traceFile, tr(N_("Append the diagnostic trace to FILE, each line after its time")))
      ->option_text("FILE")
      ->excludes(trace);
  CLI::Option* json = command.add_flag("--json", options.json, tr(N_("Print JSON (see docs/json.md)")));
  if (choosesUnit) {
    command.add_flag("--json-ops", options.jsonOps, tr(N_("Print every window operation as JSON (unstable; for tests)")))
        ->excludes(json);
    CLI::Option* device = command.add_option("--device", unit.device, tr(N_("Work on the unit at PATH")))->option_text("PATH");
    command.add_option("--serial", unit.serial, tr(N_("Work on the unit with serial number SN")))
        ->option_text("SN")
        ->excludes(device);
    // Like --simulate, a flag that may carry a value, never the next argument.
    command
        .add_flag("--wait", options.wait,
                  tr(N_("When no unit is attached, wait for one (up to SECONDS; without limit when none is given) "
                  "instead of ending at once")))
        ->option_text("[=SECONDS]");
  }
}

// What the bare "--simulate" leaves in the profile option.
constexpr const char* kBareFlagValue = "true";

// The longest --wait: a day.
constexpr long kMostWaitSeconds = 86400;

// --wait's value: none for a bare --wait (no limit), else SECONDS.
std::chrono::seconds WaitLimit(const std::string& value) {
  if (value == kBareFlagValue) return std::chrono::seconds{0};
  long seconds = 0;
  const bool digits = !value.empty() && value.size() <= 5 &&
                      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits) seconds = std::stol(value);
  if (!digits || seconds < 1 || seconds > kMostWaitSeconds)
    throw UsageFault(Words::Of(N_("--wait=%1$s: SECONDS is a whole number from 1 to %2$s (a bare --wait waits "
                                  "without limit)"),
                               {value, std::to_string(kMostWaitSeconds)}));
  return std::chrono::seconds{seconds};
}

void TakeOptions(const CLI::App& command, UnitCommandOptions& options, Verbosity verbosity) {
  options.unit.simulate = command.count("--simulate") > 0;
  if (options.unit.profile == kBareFlagValue) options.unit.profile.clear();
  if (command.get_option_no_throw("--wait") && command.count("--wait") > 0) options.unit.wait = WaitLimit(options.wait);
  options.unit.form = options.json ? OutputForm::Events : options.jsonOps ? OutputForm::Ops : OutputForm::Plain;
  options.unit.verbosity = verbosity;
  if (Words problem = SimOutputProblem(options.unit, FirmwareCandidates(options)); !problem.Empty())
    throw UsageFault(std::move(problem));
}

}  // namespace

void RegisterUnitCommands(CLI::App& app, int& exitCode, const Verbosity& verbosity, const Catalog& catalog) {
  const auto tr = Translator(catalog);
  const auto made = [&catalog] {
    auto options = std::make_shared<UnitCommandOptions>();
    options->catalog = &catalog;
    return options;
  };
  auto list = made();
  CLI::App* listCommand = app.add_subcommand("list", tr(N_("List the Tavix units attached, with serial and versions")));
  AddUnitOptions(*listCommand, *list, false);
  listCommand->callback([list, listCommand, &exitCode, &verbosity] {
    TakeOptions(*listCommand, *list, verbosity);
    exitCode = RunList(*list);
  });

  auto identify = made();
  CLI::App* identifyCommand = app.add_subcommand("identify", tr(N_("Show who the unit is")));
  AddUnitOptions(*identifyCommand, *identify, true);
  identifyCommand->callback([identify, identifyCommand, &exitCode, &verbosity] {
    TakeOptions(*identifyCommand, *identify, verbosity);
    exitCode = RunIdentify(*identify);
  });

  auto check = made();
  CLI::App* checkCommand = app.add_subcommand(
      "check", tr(N_("Let the unit judge FILE as an upgrade would announce it, and send nothing more")));
  CLI::Option* checkFile = checkCommand->add_option("FILE", check->file, tr(N_("Firmware file (.bin)")));
  checkFile->excludes(checkCommand->add_flag(
      "--auto", check->autoPick, tr(N_("Take the one \"*Target Software*.bin\" in the working directory instead of FILE"))));
  AddUnitOptions(*checkCommand, *check, true);
  checkCommand->callback([check, checkCommand, &exitCode, &verbosity] {
    if (check->file.empty() && !check->autoPick)
      throw UsageFault(N_("check needs FILE (or --auto to take the one \"*Target Software*.bin\" here)"));
    TakeOptions(*checkCommand, *check, verbosity);
    exitCode = RunCheck(*check);
  });

  auto upgrade = made();
  CLI::App* upgradeCommand = app.add_subcommand(
      "upgrade", tr(N_("Check FILE against the unit, then upgrade the unit with it")));
  CLI::Option* file = upgradeCommand->add_option("FILE", upgrade->file, tr(N_("Firmware file (.bin)")));
  CLI::Option* autoPick = upgradeCommand->add_flag(
      "--auto", upgrade->autoPick, tr(N_("Take the one \"*Target Software*.bin\" in the working directory instead of FILE")));
  file->excludes(autoPick);
  AddUnitOptions(*upgradeCommand, *upgrade, true);
  upgradeCommand
      ->add_option_function<std::string>(
          "--progress",
          [upgrade](const std::string& style) {
            upgrade->unit.progress = style == "bar"     ? ProgressStyle::Bar
                                     : style == "plain" ? ProgressStyle::Plain
                                                        : ProgressStyle::None;
          },
          tr(N_("How a terminal shows the progress: bar, plain (the percentage alone) or none; by default a bar from "
          "60 columns on, else plain")))
      ->check(CLI::IsMember({"bar", "plain", "none"}))
      ->option_text("bar|plain|none");
  upgradeCommand->callback([upgrade, upgradeCommand, &exitCode, &verbosity] {
    if (upgrade->file.empty() && !upgrade->autoPick)
      throw UsageFault(N_("upgrade needs FILE (or --auto to take the one \"*Target Software*.bin\" here)"));
    TakeOptions(*upgradeCommand, *upgrade, verbosity);
    exitCode = RunUpgrade(*upgrade);
  });
}

}  // namespace tavix::cli
