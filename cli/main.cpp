// SPDX-License-Identifier: MIT
// tavix-upgrade-cli: the engine behind a terminal front end. Each command
// lives in its own file and registers itself here; a command's callback runs
// after the whole command line parsed and leaves its exit code behind.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_suggestion.h"
#include "cli/console_platform.h"
#include "cli/event_view.h"
#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/output_check.h"
#include "cli/unit_commands.h"
#include "cli/unit_session.h"

namespace {

constexpr const char* kExitStatus =
    "Exit status: 0 success; 1 failed or refused (also a stop signal outside a transfer); 2 bad usage;\n"
    "3 no unit found; 4 the unit is in use by another program.\n"
    "During a transfer Ctrl+C, SIGTERM and SIGHUP act as the Cancel button.\n"
    "See tavix-upgrade-cli(1) for every option and the JSON events.";

constexpr const char* kCommands = "the commands are info, list, identify and upgrade";

std::vector<std::string> NamesOf(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What is wrong with the words of the command line before the parser sees
// them, said the way a user can act on: the first word that is no option
// must name a command (a misspelt one gets a suggestion, a missing one the
// list); a command's option given before the command is shown where it
// belongs; an unknown option gets a suggestion among the command's own.
std::optional<std::string> UsageProblem(int argc, char** argv, const CLI::App& app) {
  std::vector<std::string> commands;
  for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
  const std::vector<std::string> global = NamesOf(app);
  bool helpOrVersion = false;
  std::vector<std::string> early;  // options before the command that are not the program's own
  const CLI::App* command = nullptr;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return std::nullopt;
    if (word == "-h" || word == "--help" || word == "-V" || word == "--version") helpOrVersion = true;
    if (!word.empty() && word[0] == '-') {
      if (!Has(global, word.substr(0, word.find('=')))) early.push_back(word);
      continue;
    }
    if (!Has(commands, word)) {
      std::string note = "unknown command '" + word + "'";
      if (const auto suggestion = tavix::cli::SuggestCommand(word, commands))
        note += "; did you mean '" + *suggestion + "'?";
      else
        note += std::string("; ") + kCommands;
      return note;
    }
    command = app.get_subcommand(word);
    break;
  }
  if (!command) {
    if (helpOrVersion) return std::nullopt;
    if (!early.empty()) return early.front() + " needs a command before it; " + kCommands;
    return std::string("no command given; ") + kCommands + " (see 'tavix-upgrade-cli --help')";
  }
  if (!early.empty()) {
    const std::string name = command->get_name();
    return early.front() + " is an option of '" + name + "' and goes after it: tavix-upgrade-cli " + name + " " +
           early.front() + " …";
  }
  std::vector<std::string> known = NamesOf(*command);
  known.insert(known.end(), global.begin(), global.end());
  for (++i; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-' || word == "-") continue;
    const std::string name = word.substr(0, word.find('='));
    if (word[1] != '-' || Has(known, name)) continue;  // short options: the parser says what it knows
    std::string note = "unknown option '" + name + "' for '" + command->get_name() + "'";
    std::vector<std::string> longNames;
    for (const std::string& option : known)
      if (option.rfind("--", 0) == 0) longNames.push_back(option);
    if (const auto suggestion = tavix::cli::SuggestCommand(name, longNames))
      note += "; did you mean '" + *suggestion + "'?";
    else
      note += " (see 'tavix-upgrade-cli " + command->get_name() + " --help')";
    return note;
  }
  return std::nullopt;
}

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
  std::cerr << "tavix-upgrade-cli: " << note << "\n";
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
  app.parse_complete_callback([&] {
    verbosity = quiet     ? tavix::cli::Verbosity::Quiet
                : verbose ? tavix::cli::Verbosity::Verbose
                          : tavix::cli::Verbosity::Normal;
  });

  int exitCode = tavix::cli::kExitOk;
  tavix::cli::RegisterInfoCommand(app, exitCode);
  tavix::cli::RegisterUnitCommands(app, exitCode, verbosity);
  const bool json = AsksForJson(arguments.Count(), arguments.Values());
  if (const auto problem = UsageProblem(arguments.Count(), arguments.Values(), app))
    return UsageError(*problem, json);
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::CallForHelp& e) {
    return Finish(app.exit(e));
  } catch (const CLI::CallForAllHelp& e) {
    return Finish(app.exit(e));
  } catch (const CLI::CallForVersion& e) {
    return Finish(app.exit(e));
  } catch (const CLI::ParseError& e) {
    return UsageError(std::string(e.what()) + " (see 'tavix-upgrade-cli --help')", json);
  }
  return Finish(exitCode);
}
