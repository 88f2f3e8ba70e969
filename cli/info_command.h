// SPDX-License-Identifier: MIT
#pragma once
// `tavix-upgrade-cli info FILE [--json]`: what a firmware file's header says,
// without touching a unit.
#include <CLI/CLI.hpp>

namespace tavix::cli {

// Adds the subcommand; when it runs, its exit code goes into `exitCode`.
void RegisterInfoCommand(CLI::App& app, int& exitCode);

}  // namespace tavix::cli
