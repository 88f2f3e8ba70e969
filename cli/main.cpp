// tavix-upgrade-cli: the engine behind a terminal front end. Each command
// lives in its own file and registers itself here; a command's callback runs
// after the whole command line parsed and leaves its exit code behind.
#include <CLI/CLI.hpp>

#include "cli/console_platform.h"
#include "cli/exit_codes.h"
#include "cli/info_command.h"
#include "cli/unit_commands.h"

int main(int argc, char** argv) {
  tavix::cli::PrepareConsole();
  tavix::cli::Utf8Arguments arguments(argc, argv);
  CLI::App app{"Tavix firmware upgrade utility, command-line front end."};
  app.require_subcommand(1);
  int exitCode = tavix::cli::kExitOk;
  tavix::cli::RegisterInfoCommand(app, exitCode);
  tavix::cli::RegisterUnitCommands(app, exitCode);
  try {
    app.parse(arguments.Count(), arguments.Values());
  } catch (const CLI::ParseError& e) {
    // Help prints and exits 0; every other parse error is bad usage.
    return app.exit(e) == 0 ? tavix::cli::kExitOk : tavix::cli::kExitUsage;
  }
  return exitCode;
}
