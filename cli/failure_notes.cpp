// SPDX-License-Identifier: MIT
#include "cli/failure_notes.h"

#include "cli/exit_codes.h"
#include "ports/utf8_path.h"
#include "session/scratch_dir.h"

namespace tavix::cli {
namespace {

constexpr const char* kNoUnitNote =
    N_("no Tavix unit found; put the unit into upgrade mode, connect it and run the command again");
constexpr const char* kUnitInUseNote =
    N_("the unit is in use by another program; wait until it has finished, then try again");
constexpr const char* kIncompatibleNote = N_("the attached unit is not hardware this utility can upgrade");
constexpr const char* kInvalidFileNote = N_("the unit does not accept this firmware file; use the file made for this unit");
constexpr const char* kSilentNote =
    N_("the unit did not answer; reset it into upgrade mode, reconnect it and run the command again");
constexpr const char* kNotOpenedNote =
    N_("the unit could not be opened; reconnect it in upgrade mode and run the command again");
constexpr const char* kResetAndRetry =
    N_("the unit stopped answering; reset it into upgrade mode, reconnect it and run the command again");
constexpr const char* kNotReadyNote =
    N_("the unit is not ready; reset it into upgrade mode, reconnect it and run the command again");
constexpr const char* kMultipleUnitsNote = N_("several units are attached; choose one with --device or --serial");
constexpr const char* kFileNotFoundNote = N_("the firmware file does not exist");
constexpr const char* kNotReadableNote = N_("the firmware file cannot be read");
constexpr const char* kEmptyFileNote = N_("the firmware file holds no image for this unit");
constexpr const char* kTooLargeNote = N_("an image in the firmware file is larger than the unit takes (1024000 bytes)");
constexpr const char* kIncompleteNote = N_("the firmware file ends before the images its header announces");
constexpr const char* kIncompleteHeaderNote = N_("the firmware file ends inside its header");
constexpr const char* kMalformedVersionNote =
    N_("a version in the firmware file is not a version number; use the file made for this unit");
constexpr const char* kNoSingleFileNote =
    N_("--auto needs exactly one \"*Target Software*.bin\" in the working directory; name the file instead");
constexpr const char* kUnknownTypeNote =
    N_("the unit did not say which variant it is, so no image set can be chosen; reset it and try again");

constexpr const char* kOtherVerdictNote =
    N_("the unit answered the firmware file with neither yes nor no, so nothing was sent; reset it into upgrade "
    "mode, reconnect it and run the upgrade again");
constexpr const char* kReportsTooShortNote =
    N_("the unit takes reports shorter than the 1024-byte image blocks, so nothing was sent; reset it into upgrade "
    "mode, reconnect it and run the upgrade again; if it happens again, this unit cannot be upgraded with this "
    "utility");
constexpr const char* kUploadFailedNote =
    N_("the unit reported a failed transfer; reset it into upgrade mode and run the upgrade again");
constexpr const char* kOldLoaderSetNote =
    N_("the unit's old boot loader takes only the first image set of a file, and this file's first set does not fit "
    "the unit; nothing was sent");
constexpr const char* kPastImageNote =
    N_("the unit asked for more of an image than the file holds, so the transfer was stopped; reset it into upgrade "
    "mode and run the upgrade again");
constexpr const char* kOutOfStepNote =
    N_("the unit sent an answer to no request, so nothing more was sent; reset it into upgrade mode, reconnect it and "
    "run the upgrade again");
constexpr const char* kCancelledNote =
    N_("the upgrade was cancelled; put the unit back into upgrade mode and run the upgrade again");
constexpr const char* kCheckStoppedNote =
    N_("the check was stopped and the unit told to leave upgrade mode; put it back into upgrade mode and run the "
    "upgrade again");
constexpr const char* kWindowClosedNote =
    N_("the upgrade was stopped and the unit told to leave upgrade mode; put it back into upgrade mode and run the "
    "upgrade again");

Words ScratchPlace() {
  const std::filesystem::path parent = ScratchParentDirectory();
  return parent.empty() ? Words(N_("the temporary directory")) : Words(Utf8FromPath(parent));
}

}  // namespace

CommandEnd EndOfScan(ScanOutcome outcome) {
  const auto failure = [](int exitCode, const char* note) { return CommandEnd{exitCode, note}; };
  switch (outcome) {
    case ScanOutcome::Ready: return {kExitOk, {}};
    case ScanOutcome::NoUnit: return failure(kExitNoUnit, kNoUnitNote);
    case ScanOutcome::ForeignInterface: return failure(kExitNoUnit, kIncompatibleNote);
    case ScanOutcome::UnitInUse: return failure(kExitUnitInUse, kUnitInUseNote);
    case ScanOutcome::NotOpened: return failure(kExitFailure, kNotOpenedNote);
    case ScanOutcome::Silent: return failure(kExitFailure, kSilentNote);
    case ScanOutcome::SilentAtVersions: return failure(kExitFailure, kResetAndRetry);
    case ScanOutcome::OtherHardware: return failure(kExitFailure, kIncompatibleNote);
    case ScanOutcome::MultipleUnits: return failure(kExitUsage, kMultipleUnitsNote);
  }
  return failure(kExitFailure, kResetAndRetry);
}

CommandEnd EndOfCheck(FileCheckOutcome outcome) {
  const auto failure = [](const char* note) { return CommandEnd{kExitFailure, note}; };
  switch (outcome) {
    // A verdict that is neither yes nor no lets the run go on, as the
    // window's "&Upgrade" does: the run's announcement asks again, and
    // nothing goes to the unit unless it says yes then.
    case FileCheckOutcome::Accepted:
    case FileCheckOutcome::OtherVerdict: return {kExitOk, {}};
    case FileCheckOutcome::CannotOpen: return failure(kNotReadableNote);
    case FileCheckOutcome::NoSingleFile: return failure(kNoSingleFileNote);
    case FileCheckOutcome::IncompleteHeader: return failure(kIncompleteHeaderNote);
    case FileCheckOutcome::MalformedVersion: return failure(kMalformedVersionNote);
    case FileCheckOutcome::TooLarge: return failure(kTooLargeNote);
    case FileCheckOutcome::OldLoaderSetMismatch: return failure(kOldLoaderSetNote);
    case FileCheckOutcome::NotInStep:
    case FileCheckOutcome::NoVerdict: return failure(kResetAndRetry);
    case FileCheckOutcome::Closed: return failure(kCheckStoppedNote);
    case FileCheckOutcome::Refused: return failure(kInvalidFileNote);
  }
  return failure(kResetAndRetry);
}

bool RunStopped(RunOutcome outcome) {
  return outcome == RunOutcome::Cancelled || outcome == RunOutcome::WindowClosed;
}

RunEnd EndOfRun(RunOutcome outcome) {
  const auto failure = [](const char* note) { return RunEnd{kExitFailure, note}; };
  switch (outcome) {
    case RunOutcome::Success:
    case RunOutcome::Announced: return {kExitOk, {}};
    case RunOutcome::NoUnit: return failure(kNoUnitNote);
    case RunOutcome::MultipleUnits: return failure(kMultipleUnitsNote);
    case RunOutcome::IncompatibleHardware: return failure(kIncompatibleNote);
    case RunOutcome::FileNotFound: return failure(kFileNotFoundNote);
    case RunOutcome::NotAValidFile: return failure(kNotReadableNote);
    case RunOutcome::DeviceNotReady: return failure(kNotReadyNote);
    case RunOutcome::ReportsTooShort: return failure(kReportsTooShortNote);
    case RunOutcome::IncompleteFile: return failure(kIncompleteNote);
    case RunOutcome::UnknownDeviceType: return failure(kUnknownTypeNote);
    case RunOutcome::FileTooLarge: return failure(kTooLargeNote);
    case RunOutcome::EmptyFile: return failure(kEmptyFileNote);
    // The place is the one the run tried: the environment may point
    // elsewhere than the usual place.
    case RunOutcome::ScratchNotWritten:
      return {kExitFailure,
              Words::Of(N_("cannot write the image into a private scratch directory in %1$s; make room there or "
                           "make it writable, then run the upgrade again"),
                        {ScratchPlace()})};
    case RunOutcome::ScratchNotRead:
      return {kExitFailure,
              Words::Of(N_("cannot read the image back from its private scratch directory in %1$s; check that "
                           "nothing else clears that directory, then run the upgrade again"),
                        {ScratchPlace()})};
    // The window says "Warning: Invalid File" for all three.
    case RunOutcome::ImageSumMismatch:
    case RunOutcome::MalformedVersion:
    case RunOutcome::FileRefused: return failure(kInvalidFileNote);
    case RunOutcome::OtherVerdict: return failure(kOtherVerdictNote);
    case RunOutcome::OldLoaderSetMismatch: return failure(kOldLoaderSetNote);
    case RunOutcome::BlockPastImage: return failure(kPastImageNote);
    case RunOutcome::OutOfStep: return failure(kOutOfStepNote);
    case RunOutcome::NoAnswer:
    case RunOutcome::UnitLost: return failure(kResetAndRetry);
    case RunOutcome::UploadFailed: return failure(kUploadFailedNote);
    case RunOutcome::Cancelled: return failure(kCancelledNote);
    case RunOutcome::WindowClosed: return failure(kWindowClosedNote);
  }
  return failure(kResetAndRetry);
}

}  // namespace tavix::cli
