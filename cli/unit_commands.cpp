#include "cli/unit_commands.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "app/window_ops.h"
#include "cli/exit_codes.h"
#include "cli/interrupt_watch.h"
#include "cli/unit_session.h"
#include "firmware/file_check.h"
#include "hid/device_scan.h"
#include "protocol/identification.h"
#include "upgrade/upgrade_result.h"
#include "upgrade/upgrade_run.h"

namespace tavix::cli {
namespace {

struct UnitCommandOptions {
  UnitOptions unit;
  std::string file;  // upgrade only
};

// The Last Status sentence of a completed upgrade: the success sentences
// (with or without the "from version" part) both begin with the unit label
// followed by "successfully upgraded"; the failure sentences say "failed to".
bool IsSuccessSentence(const std::string& lastStatus) {
  const std::string label = DeviceIdentity.serialMissing ? "NA" : DeviceIdentity.serialNumber;
  const std::string prefix = "Device \"" + label + "\" successfully upgraded";
  return lastStatus.compare(0, prefix.size(), prefix) == 0;
}

void Note(const std::string& text) { std::cerr << "tavix-upgrade-cli: " << text << "\n"; }

// A session for one command; null (exit code set) when it cannot start.
std::unique_ptr<UnitSession> StartSession(const UnitOptions& options, int& exitCode) {
  std::string error;
  std::unique_ptr<UnitSession> session = UnitSession::Start(options, error);
  if (!session) {
    Note(error);
    exitCode = kExitUsage;
  }
  return session;
}

int Finish(UnitSession& session, int exitCode) {
  if (!session.Finish() && exitCode == kExitOk) exitCode = kExitFailure;
  session.Window().PrintResult(exitCode == kExitOk);
  return exitCode;
}

int RunList(const UnitOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options, exitCode);
  if (!session) return exitCode;
  session->Scan();
  session->Window().PrintDevices(ScannedDevices());
  return Finish(*session, deviceCount == 0 ? kExitNoUnit : kExitOk);
}

int RunIdentify(const UnitOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options, exitCode);
  if (!session) return exitCode;
  session->Scan();
  if (deviceCount == 0) return Finish(*session, kExitNoUnit);
  if (ChosenUnitInUse()) return Finish(*session, kExitUnitInUse);
  // A unit with a foreign hardware tag stays "ready" in the engine's sense
  // but is refused ("Incompatible Hardware."): that is no success here.
  const bool identified = deviceReady && !IdentificationStoppedAtTag();
  return Finish(*session, identified ? kExitOk : kExitFailure);
}

// The scan, then what a user of the window would do: Browse to FILE when
// "&Browse File" is enabled, and press "&Upgrade" only if it is enabled.
int RunUpgrade(const UnitCommandOptions& options) {
  int exitCode = kExitOk;
  std::unique_ptr<UnitSession> session = StartSession(options.unit, exitCode);
  if (!session) return exitCode;
  ConsoleWindow& window = session->Window();
  session->Scan();
  if (deviceCount == 0) return Finish(*session, kExitNoUnit);
  if (ChosenUnitInUse()) return Finish(*session, kExitUnitInUse);

  if (!options.file.empty()) {
    if (!window.IsEnabled(Control::BrowseFile)) {
      Note("the unit is not ready, so the file was not checked (see the messages above)");
      return Finish(*session, kExitFailure);
    }
    // The open-file dialog hands back a full path.
    std::error_code ec;
    std::filesystem::path file = std::filesystem::absolute(options.file, ec);
    if (ec) file = options.file;
    window.SetFileAnswer(file.string());
    OnBrowseFile();
    window.SetFileAnswer(std::nullopt);
  }

  if (!window.IsEnabled(Control::Upgrade)) {
    if (!options.file.empty() && !std::ifstream(options.file, std::ios::binary))
      Note("cannot open the firmware file " + options.file);
    else if (options.file.empty() && selectedPath.empty())
      Note("no firmware file: give FILE, or put exactly one \"*Target Software*.bin\" in the working directory");
    Note("\"Upgrade\" is not enabled, so no upgrade was started");
    return Finish(*session, kExitFailure);
  }

  // During the run Ctrl+C is the Cancel button.
  ArmInterrupts(true);
  OnUpgrade();
  ArmInterrupts(false);
  return Finish(*session, IsSuccessSentence(window.LastStatus()) ? kExitOk : kExitFailure);
}

void AddUnitOptions(CLI::App& command, UnitOptions& options) {
  // A flag that may carry a value: "--simulate" alone, or "--simulate=PROFILE"
  // (never the next argument, which is the command's FILE).
  CLI::Option* simulate = command.add_flag(
      "--simulate", options.profile,
      "Talk to the simulated unit instead of real units; =PROFILE.json sets its behaviour (default: one ready unit)");
  simulate->option_text("[=PROFILE.json]");
  command.add_option("--sim-transcript", options.transcript, "Record every report of the simulation in FILE")
      ->needs(simulate)
      ->option_text("FILE");
  command
      .add_option("--sim-received", options.receivedDir,
                  "After the run, write the images the simulated unit received into DIR")
      ->needs(simulate)
      ->option_text("DIR");
  command.add_flag("--trace", options.trace, "Write the diagnostic trace to stderr");
  command.add_flag("--json", options.json, "One JSON object per line for each window operation, then the result");
  command.footer(
      "Exit status: 0 success, 1 failed or refused (also Ctrl+C outside a transfer), 2 bad usage, 3 no unit found.\n"
      "During a transfer Ctrl+C is the Cancel button.");
}

// What the bare "--simulate" leaves in the profile option.
constexpr const char* kBareFlagValue = "true";

void TakeSimulate(const CLI::App& command, UnitOptions& options) {
  options.simulate = command.count("--simulate") > 0;
  if (options.profile == kBareFlagValue) options.profile.clear();
}

}  // namespace

void RegisterUnitCommands(CLI::App& app, int& exitCode) {
  auto list = std::make_shared<UnitCommandOptions>();
  CLI::App* listCommand = app.add_subcommand("list", "List the Tavix units a scan finds");
  AddUnitOptions(*listCommand, list->unit);
  listCommand->callback([list, listCommand, &exitCode] {
    TakeSimulate(*listCommand, list->unit);
    exitCode = RunList(list->unit);
  });

  auto identify = std::make_shared<UnitCommandOptions>();
  CLI::App* identifyCommand = app.add_subcommand("identify", "Scan, then show who the unit is");
  AddUnitOptions(*identifyCommand, identify->unit);
  identifyCommand->callback([identify, identifyCommand, &exitCode] {
    TakeSimulate(*identifyCommand, identify->unit);
    exitCode = RunIdentify(identify->unit);
  });

  auto upgrade = std::make_shared<UnitCommandOptions>();
  CLI::App* upgradeCommand = app.add_subcommand(
      "upgrade",
      "Scan, check FILE (or the one \"*Target Software*.bin\" in the working directory), then upgrade the unit");
  upgradeCommand->add_option("FILE", upgrade->file, "Firmware file (.bin)");
  AddUnitOptions(*upgradeCommand, upgrade->unit);
  upgradeCommand->callback([upgrade, upgradeCommand, &exitCode] {
    TakeSimulate(*upgradeCommand, upgrade->unit);
    exitCode = RunUpgrade(*upgrade);
  });
}

}  // namespace tavix::cli
