// SPDX-License-Identifier: MIT
#include "cli/output_check.h"

#include <cerrno>
#include <cstring>

namespace tavix::cli {
namespace {

std::optional<int> failure;
std::function<void()> onFailure;

}  // namespace

bool CheckOutput(std::FILE* stream) {
  // Copied first, before another library call can change it.
  const int error = errno;
  if (!std::ferror(stream)) return !failure;
  if (!failure) {
    // EIO stands in for an errno of zero, so a recorded failure has a nonzero code.
    failure = error != 0 ? error : EIO;
    // The failure is already recorded, so a check made from within the action cannot start it
    // again.
    if (onFailure) onFailure();
  }
  return false;
}

std::optional<int> OutputFailure() { return failure; }

Words OutputFailureNote() {
  return Words::Of(N_("cannot write the output: %1$s"),
                   {failure ? Words(std::string(std::strerror(*failure))) : Words(N_("unknown error"))});
}

void SetOutputFailureAction(std::function<void()> action) { onFailure = std::move(action); }

}  // namespace tavix::cli
