// SPDX-License-Identifier: MIT
#pragma once
// `tavix-upgrade-cli info FILE [--json]`: what a firmware file's header says,
// without touching a unit.
#include <CLI/CLI.hpp>

#include "cli/cli_text.h"

namespace tavix::cli {

// Adds the subcommand; when it runs, its exit code goes into `exitCode`.
// `catalog`: the user's language, for the help and the lines; it outlives `app`.
void RegisterInfoCommand(CLI::App& app, int& exitCode, const Catalog& catalog);

}  // namespace tavix::cli
