#pragma once
// The commands that talk to a unit: `list`, `identify` and `upgrade FILE`
// (or `upgrade --auto`), each against real units or, with --simulate, the
// simulated unit.
#include <CLI/CLI.hpp>

#include "cli/console_view.h"

namespace tavix::cli {

// Adds the three subcommands; the one that runs leaves its exit code in
// `exitCode`. `verbosity` is read when the command runs (after parsing).
void RegisterUnitCommands(CLI::App& app, int& exitCode, const Verbosity& verbosity);

}  // namespace tavix::cli
