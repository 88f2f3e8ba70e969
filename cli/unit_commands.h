// SPDX-License-Identifier: MIT
#pragma once
// The commands that talk to a unit: `list`, `identify` and `upgrade FILE`
// (or `upgrade --auto`), each against real units or, with --simulate, the
// simulated unit.
#include <CLI/CLI.hpp>

#include "cli/cli_text.h"

#include "cli/console_view.h"

namespace tavix::cli {

// Adds the three subcommands; the one that runs leaves its exit code in
// `exitCode`. `verbosity` is read when the command runs (after parsing).
// `catalog`: the user's language, for the help and every text the commands
// show people; it outlives `app`.
void RegisterUnitCommands(CLI::App& app, int& exitCode, const Verbosity& verbosity, const Catalog& catalog);

}  // namespace tavix::cli
