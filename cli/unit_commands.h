#pragma once
// The commands that talk to a unit: `list`, `identify` and `upgrade [FILE]`,
// each against real units or, with --simulate, the simulated unit.
#include <CLI/CLI.hpp>

namespace tavix::cli {

// Adds the three subcommands; the one that runs leaves its exit code in
// `exitCode`.
void RegisterUnitCommands(CLI::App& app, int& exitCode);

}  // namespace tavix::cli
