// tavix-upgrade-cli: the engine behind a terminal front end. Each command
// lives in its own file and registers itself here; a command's callback runs
// after the whole command line parsed and leaves its exit code behind.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "cli/console_platform.h"
#include "cli/command_suggestion.h"
#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/unit_commands.h"

namespace {

constexpr const char* kExitStatus =
    "Exit status: 0 success; 1 failed or refused (also a stop signal outside a transfer); 2 bad usage;\n"
    "3 no unit found; 4 the unit is in use by another program.\n"
    "During a transfer Ctrl+C, SIGTERM and SIGHUP act as the Cancel button.\n"
    "See tavix-upgrade-cli(1) for every option and the JSON events.";

constexpr const char* kCommands = "the commands are info, list, identify and upgrade";

// The first word that is no option must name a command: a misspelt one gets
// a suggestion, a missing one the list, instead of the parser's generic
// complaint.
bool NoKnownCommand(int argc, char** argv, const CLI::App& app) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  bool helpOrVersion = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") helpOrVersion = true;
    if (word.empty() || word[0] == '-') continue;
    if (std::find(commands.begin(), commands.end(), word) != commands.end()) return false;
    std::string note = "tavix-upgrade-cli: unknown command '" + word + "'";
    if (const auto suggestion = tavix::cli::SuggestCommand(word, commands))
      note += "; did you mean '" + *suggestion + "'?";
    else
      note += std::string("; ") + kCommands;
    std::cerr << note << "\n";
    return true;
  }
  if (helpOrVersion) return false;
  std::cerr << "tavix-upgrade-cli: no command given; " << kCommands << " (see 'tavix-upgrade-cli --help')\n";
  return true;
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
  app.footer(kExitStatus);
  // The options above may also follow the command.
  app.fallthrough();
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("tavix-upgrade-cli: ") + e.what() + " (see 'tavix-upgrade-cli --help')\n";
  });
  app.parse_complete_callback([&] {
    verbosity = quiet     ? tavix::cli::Verbosity::Quiet
                : verbose ? tavix::cli::Verbosity::Verbose
                          : tavix::cli::Verbosity::Normal;
  });

  int exitCode = tavix::cli::kExitOk;
  tavix::cli::RegisterInfoCommand(app, exitCode);
  tavix::cli::RegisterUnitCommands(app, exitCode, verbosity);
  if (NoKnownCommand(arguments.Count(), arguments.Values(), app)) return tavix::cli::kExitUsage;
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::ParseError& e) {
    // Help and version print and exit 0; every other parse error is bad usage.
    return app.exit(e) == 0 ? tavix::cli::kExitOk : tavix::cli::kExitUsage;
  }
  return exitCode;
}
