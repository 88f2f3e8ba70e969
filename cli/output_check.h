// SPDX-License-Identifier: MIT
#pragma once
// Whether what the program prints reaches its reader. A closed pipe (the
// reader of `| head` has gone) or a full disk make a write fail; the views
// report each flush here. The first failure is kept, and the action set
// for it runs once (during an upgrade run: the Cancel button).
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "cli/cli_text.h"

namespace tavix::cli {

// After a flush of `stream`: records a failure (with errno) if the stream
// has one. True while no write failed.
bool CheckOutput(std::FILE* stream);

// The errno of the first failed write, if one failed.
std::optional<int> OutputFailure();
// "cannot write the output: No space left on device"
Words OutputFailureNote();

// Runs once at the first failure (empty: nothing).
void SetOutputFailureAction(std::function<void()> action);

}  // namespace tavix::cli
