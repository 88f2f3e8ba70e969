// SPDX-License-Identifier: MIT
#pragma once
// The --help text made to fit a narrow line: an option whose line is too
// wide gets its name on one line and its description below it, indented;
// every other line is broken between words, keeping its indent.
#include <string>
#include <string_view>

namespace tavix::cli {

// `help` as the parser laid it out, fitted to `width` columns (unchanged
// when `width` is 0).
std::string FitHelp(std::string_view help, int width);

}  // namespace tavix::cli
