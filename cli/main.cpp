// SPDX-License-Identifier: MIT
// tavix-upgrade-cli: the engine behind a terminal front end. Each command
// lives in its own file and registers itself here; a command's callback runs
// after the whole command line parsed and leaves its exit code behind.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_text.h"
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

// TRANSLATORS: the numbers are the exit codes; Ctrl+C, SIGTERM, SIGHUP and tavix-upgrade-cli(1) stay as they are.
constexpr const char* kExitStatus =
    N_("Exit status: 0 success; 1 failed or refused (also a stop signal outside a transfer); 2 bad usage;\n"
       "3 no unit found; 4 the unit is in use by another program.\n"
       "During a transfer Ctrl+C, SIGTERM and SIGHUP act as the Cancel button.\n"
       "See tavix-upgrade-cli(1) for every option and the JSON events.");

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

// Bad usage: the note on stderr in the user's language and, for a reader
// of --json, one object in English.
int UsageError(const tavix::cli::Words& note, bool json, const tavix::Catalog& catalog) {
  std::cerr << tavix::cli::FitToWidth("tavix-upgrade-cli: " + tavix::cli::Say(note, catalog), stderr);
  if (json)
    tavix::cli::EmitJsonLine(stdout, {{"event", "error"},
                                      {"schema", tavix::cli::kJsonSchema},
                                      {"program", "tavix-upgrade-cli"},
                                      {"error", tavix::cli::English(note)},
                                      {"exitCode", tavix::cli::kExitUsage}});
  return tavix::cli::kExitUsage;
}

// What was printed must have reached its reader: a full disk is an error.
// (The unit commands have said so in their result already.)
int Finish(int exitCode, const tavix::Catalog& catalog) {
  std::cout.flush();
  std::fflush(stdout);
  tavix::cli::CheckOutput(stdout);
  if (!tavix::cli::OutputFailure() && std::cout.good()) return exitCode;
  if (exitCode != tavix::cli::kExitOk) return exitCode;
  tavix::cli::PrintNote(catalog, tavix::cli::OutputFailureNote());
  return tavix::cli::kExitFailure;
}

// The help, fitted to the output's width.
int Help(CLI::App& app, const CLI::Error& e, int width, const tavix::Catalog& catalog) {
  tavix::cli::SetWidthOption(width);
  std::ostringstream help;
  const int exitCode = app.exit(e, help, std::cerr);
  std::cout << tavix::cli::FitHelp(help.str(), tavix::cli::OutputWidth(stdout));
  return Finish(exitCode, catalog);
}

// The help's own words that the parser lets a program name: the usage
// line's, the headings and the value kinds. Set before any option, so that
// the commands' help has them too.
void TranslateHelpWords(CLI::App& app, const tavix::Catalog& catalog) {
  using tavix::cli::Say;
  const auto formatter = app.get_formatter();
  // TRANSLATORS: the help's first word, "Usage: tavix-upgrade-cli [OPTIONS] SUBCOMMAND".
  formatter->label("Usage", Say(N_("Usage"), catalog));
  // TRANSLATORS: in the help's usage line, "[OPTIONS]"; capitals where the language writes them.
  formatter->label("OPTIONS", Say(N_("OPTIONS"), catalog));
  // TRANSLATORS: in the help's usage line, the command to give: "tavix-upgrade-cli [OPTIONS] SUBCOMMAND".
  formatter->label("SUBCOMMAND", Say(N_("SUBCOMMAND"), catalog));
  // TRANSLATORS: the heading of the help's arguments that are no options (FILE).
  formatter->label("Positionals", Say(N_("Positionals"), catalog));
  // TRANSLATORS: in the help, after an option that must be given.
  formatter->label("REQUIRED", Say(N_("REQUIRED"), catalog));
  // TRANSLATORS: in the help, "Excludes: --serial": the options that cannot go with this one.
  formatter->label("Excludes", Say(N_("Excludes"), catalog));
  // TRANSLATORS: in the help, "Needs: --simulate": the option this one goes with.
  formatter->label("Needs", Say(N_("Needs"), catalog));
  // TRANSLATORS: in the help, the kind of value an option takes: text, a number.
  formatter->label("TEXT", Say(N_("TEXT"), catalog));
  formatter->label("INT", Say(N_("INT"), catalog));
  // TRANSLATORS: the heading of the help's options.
  app.option_defaults()->group(Say(N_("Options"), catalog));
}

}  // namespace

int main(int argc, char** argv) {
  tavix::cli::PrepareConsole();
  tavix::cli::Utf8Arguments arguments(argc, argv);
  // The user's language, once, for every text people read; --json, the
  // exit codes and the trace stay English.
  const std::unique_ptr<tavix::Catalog> catalog = tavix::LoadUserCatalog(tavix::cli::kTextDomain);
  const auto tr = [&](const char* key) { return tavix::cli::Say(key, *catalog); };
  CLI::App app{tr(N_("Upgrade the firmware of Tavix units, or look at units and firmware files."))};
  app.name("tavix-upgrade-cli");
  TranslateHelpWords(app, *catalog);
  app.require_subcommand(1);
  app.set_help_flag("-h,--help", tr(N_("Print this help message and exit")));
  app.set_version_flag("-V,--version", std::string("tavix-upgrade-cli ") + TAVIX_VERSION,
                       tr(N_("Display program version information and exit")));
  tavix::cli::Verbosity verbosity = tavix::cli::Verbosity::Normal;
  bool quiet = false, verbose = false;
  CLI::Option* quietFlag = app.add_flag("-q,--quiet", quiet, tr(N_("Print only the result line and errors")));
  app.add_flag("-v,--verbose", verbose, tr(N_("Also print what the front end does")))->excludes(quietFlag);
  int width = 0;
  app.add_option("--width", width,
                 tr(N_("Fit the plain output and this help to N columns (a braille line); by default COLUMNS, else "
                       "the terminal's width")))
      ->check(CLI::Range(10, 1000))
      ->option_text("N");
  app.footer(tr(kExitStatus));
  // The options above may also follow the command.
  app.fallthrough();
  app.parse_complete_callback([&] {
    tavix::cli::SetWidthOption(width);
    verbosity = quiet     ? tavix::cli::Verbosity::Quiet
                : verbose ? tavix::cli::Verbosity::Verbose
                          : tavix::cli::Verbosity::Normal;
  });

  int exitCode = tavix::cli::kExitOk;
  tavix::cli::RegisterInfoCommand(app, exitCode, *catalog);
  tavix::cli::RegisterUnitCommands(app, exitCode, verbosity, *catalog);
  for (CLI::App* command : app.get_subcommands({})) {
    // TRANSLATORS: the heading of the help's commands (info, list, identify, check, upgrade).
    command->group(tr(N_("Subcommands")));
    // The parser made each command's help flag before the heading was ours.
    if (CLI::Option* help = command->get_help_ptr()) help->group(app.option_defaults()->get_group());
  }
  if (CLI::Option* help = app.get_help_ptr()) help->group(app.option_defaults()->get_group());
  const bool json = AsksForJson(arguments.Count(), arguments.Values());
  if (const auto problem = tavix::cli::UsageProblem(arguments.Count(), arguments.Values(), app))
    return UsageError(*problem, json, *catalog);
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::CallForHelp& e) {
    return Help(app, e, width, *catalog);
  } catch (const CLI::CallForAllHelp& e) {
    return Help(app, e, width, *catalog);
  } catch (const CLI::CallForVersion& e) {
    return Finish(app.exit(e), *catalog);
  } catch (const tavix::cli::UsageFault& e) {
    return UsageError(tavix::cli::Words::Of(N_("%1$s (see 'tavix-upgrade-cli --help')"), {e.Said()}), json,
                      *catalog);
  } catch (const CLI::ParseError& e) {
    // The parser's own words are English: it has no catalog.
    return UsageError(tavix::cli::Words::Of(N_("%1$s (see 'tavix-upgrade-cli --help')"), {std::string(e.what())}),
                      json, *catalog);
  }
  return Finish(exitCode, *catalog);
}
