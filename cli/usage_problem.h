// SPDX-License-Identifier: MIT
#pragma once
// The command line's words checked before the parser sees them, so that a
// mistake is told the way a user can act on it.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "cli/cli_text.h"

namespace tavix::cli {

// What is wrong with the command line, or none: no command or an unknown
// one (with a suggestion), a command's option given before the command,
// an unknown long option of the command (with a suggestion).
std::optional<Words> UsageProblem(int argc, char** argv, const CLI::App& app);

// A usage problem a command finds while it takes its options, in words a
// translation takes whole; its what() is the English.
class UsageFault : public CLI::ValidationError {
 public:
  explicit UsageFault(Words words) : CLI::ValidationError(English(words)), words_(std::move(words)) {}
  const Words& Said() const { return words_; }

 private:
  Words words_;
};

}  // namespace tavix::cli
