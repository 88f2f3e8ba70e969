// SPDX-License-Identifier: MIT
#pragma once
// The command line's words checked before the parser sees them, so that a
// mistake is told the way a user can act on it.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace tavix::cli {

// What is wrong with the command line, or none: no command or an unknown
// one (with a suggestion), a command's option given before the command,
// an unknown long option of the command (with a suggestion).
std::optional<std::string> UsageProblem(int argc, char** argv, const CLI::App& app);

}  // namespace tavix::cli
