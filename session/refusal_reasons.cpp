// SPDX-License-Identifier: MIT
#include "session/refusal_reasons.h"

namespace tavix {
namespace {

// Each reason is one whole text, ending with what did not happen.
constexpr const char* kUnitRefusedReason =
    N_("The device checked this file and refused it. No firmware was sent to the device.");
constexpr const char* kHeaderCutReason =
    // TRANSLATORS: the header is the part at the start of a firmware file
    // that describes its contents.
    N_("This file cannot be firmware: it ends before its header is complete. No firmware was sent to the device.");
constexpr const char* kVersionMalformedReason =
    N_("This file cannot be firmware: its version is not written as a version number. No firmware was sent to "
       "the device.");
constexpr const char* kImageSizesReason =
    N_("This file cannot be firmware: its images do not have the sizes its header gives. No firmware was sent to "
       "the device.");

Text Reason(const char* key) { return Text::Of(key, TextKind::Note); }

}  // namespace

Text RefusalReason(FileCheckOutcome outcome) {
  switch (outcome) {
    case FileCheckOutcome::Refused: return Reason(kUnitRefusedReason);
    case FileCheckOutcome::IncompleteHeader: return Reason(kHeaderCutReason);
    case FileCheckOutcome::MalformedVersion: return Reason(kVersionMalformedReason);
    default: return {};
  }
}

Text RefusalReason(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::FileRefused: return Reason(kUnitRefusedReason);
    case RunOutcome::MalformedVersion: return Reason(kVersionMalformedReason);
    case RunOutcome::ImageSumMismatch: return Reason(kImageSizesReason);
    default: return {};
  }
}

}  // namespace tavix
