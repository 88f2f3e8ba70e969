// SPDX-License-Identifier: MIT
// tavix-upgrade-cli: the engine behind a terminal front end. Each command
// lives in its own file and registers itself here; a command's callback runs
// after the whole command line parsed and leaves its exit code behind.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/console_platform.h"
#include "cli/event_view.h"
#include "cli/exit_codes.h"
#include "cli/help_fit.h"
#include "cli/info_command.h"
#include "cli/output_check.h"
#include "cli/output_width.h"
#include "cli/unit_commands.h"
#include "cli/unit_session.h"
#include "cli/usage_problem.h"

namespace {

constexpr const char* kExitStatus =
    "Exit status: 0 success; 1 failed or refused (also a stop signal outside a transfer); 2 bad usage;\n"
    "3 no unit found; 4 the unit is in use by another program.\n"
    "During a transfer Ctrl+C, SIGTERM and SIGHUP act as the Cancel button.\n"
    "See tavix-upgrade-cli(1) for every option and the JSON events.";

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

// Bad usage: the note on stderr and, for a reader of --json, one object.
int UsageError(const std::string& note, bool json) {
  std::cerr << tavix::cli::FitToWidth("tavix-upgrade-cli: " + note, stderr);
  if (json)
    tavix::cli::EmitJsonLine(stdout, {{"event", "error"},
                                      {"schema", tavix::cli::kJsonSchema},
                                      {"program", "tavix-upgrade-cli"},
                                      {"error", note},
                                      {"exitCode", tavix::cli::kExitUsage}});
  return tavix::cli::kExitUsage;
}

// What was printed must have reached its reader: a full disk is an error.
// (The unit commands have said so in their result already.)
int Finish(int exitCode) {
  std::cout.flush();
  std::fflush(stdout);
  tavix::cli::CheckOutput(stdout);
  if (!tavix::cli::OutputFailure() && std::cout.good()) return exitCode;
  if (exitCode != tavix::cli::kExitOk) return exitCode;
  tavix::cli::PrintNote(tavix::cli::OutputFailureNote());
  return tavix::cli::kExitFailure;
}

// The help, fitted to the output's width.
int Help(CLI::App& app, const CLI::Error& e, int width) {
  tavix::cli::SetWidthOption(width);
  std::ostringstream help;
  const int exitCode = app.exit(e, help, std::cerr);
  std::cout << tavix::cli::FitHelp(help.str(), tavix::cli::OutputWidth(stdout));
  return Finish(exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  tavix::cli::PrepareConsole();
  tavix::cli::Utf8Arguments arguments(argc, argv);
  CLI::App app{"Upgrade the firmware of Tavix units, or look at units and firmware files."};
  app.name("tavix-upgrade-cli");
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", std::string("tavix-upgrade-cli ") + TAVIX_VERSION);
  tavix::cli::Verbosity verbosity = tavix::cli::Verbosity::Normal;
  bool quiet = false, verbose = false;
  CLI::Option* quietFlag = app.add_flag("-q,--quiet", quiet, "Print only the result line and errors");
  app.add_flag("-v,--verbose", verbose, "Also print what the front end does")->excludes(quietFlag);
  int width = 0;
  app.add_option("--width", width,
                 "Fit the plain output and this help to N columns (a braille line); by default COLUMNS, else the "
                 "terminal's width")
      ->check(CLI::Range(10, 1000))
      ->option_text("N");
  app.footer(kExitStatus);
  // The options above may also follow the command.
  app.fallthrough();
  app.parse_complete_callback([&] {
    tavix::cli::SetWidthOption(width);
    verbosity = quiet     ? tavix::cli::Verbosity::Quiet
                : verbose ? tavix::cli::Verbosity::Verbose
                          : tavix::cli::Verbosity::Normal;
  });

  int exitCode = tavix::cli::kExitOk;
  tavix::cli::RegisterInfoCommand(app, exitCode);
  tavix::cli::RegisterUnitCommands(app, exitCode, verbosity);
  const bool json = AsksForJson(arguments.Count(), arguments.Values());
  if (const auto problem = tavix::cli::UsageProblem(arguments.Count(), arguments.Values(), app))
    return UsageError(*problem, json);
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::CallForHelp& e) {
    return Help(app, e, width);
  } catch (const CLI::CallForAllHelp& e) {
    return Help(app, e, width);
  } catch (const CLI::CallForVersion& e) {
    return Finish(app.exit(e));
  } catch (const CLI::ParseError& e) {
    return UsageError(std::string(e.what()) + " (see 'tavix-upgrade-cli --help')", json);
  }
  return Finish(exitCode);
}
