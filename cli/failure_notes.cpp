// SPDX-License-Identifier: MIT
#include "cli/failure_notes.h"

#include "ports/messages.h"

namespace tavix::cli {
namespace {

struct MessageNote {
  const char* message;
  const char* note;
};

constexpr const char* kResetAndRetry =
    "the unit stopped answering; reset it into upgrade mode, reconnect it and run the command again";

// The messages that end a check or a run, as upgrade/ and firmware/ show them.
const MessageNote kNotes[] = {
    {kConnectNote, "no Tavix unit found; put the unit into upgrade mode, connect it and run the command again"},
    {kUnitInUseText, "the unit is in use by another program; wait until it has finished, then try again"},
    {kIncompatibleHardwareText, "the attached unit is not hardware this utility can upgrade"},
    {kInvalidFileText, "the unit does not accept this firmware file; use the file made for this unit"},
    {kResetDeviceError, kResetAndRetry},
    {kResetDeviceErrorWithStop, kResetAndRetry},
    {"Please reset the device in upgrade mode first",
     "the unit is not ready; reset it into upgrade mode, reconnect it and run the command again"},
    {"Multiple devices attached.", "several units are attached; choose one with --device or --serial"},
    {"File not found.", "the firmware file does not exist"},
    {"Please select the valid file", "the firmware file cannot be read"},
    {"Empty file selected", "the firmware file holds no image for this unit"},
    {"File size too large", "an image in the firmware file is larger than the unit takes (1024000 bytes)"},
    {"Incomplete file selected", "the firmware file ends before the images its header announces"},
    {"Device type not recognised",
     "the unit did not say which variant it is, so no image set can be chosen; reset it and try again"},
    {"Cannot write final.bin", "cannot write the scratch file final.bin; run the command in a writable directory"},
    {"Cannot read final.bin", "cannot read back the scratch file final.bin; run the command in another directory"},
    {"Communication error: The upload has failed. Please try again.",
     "the unit reported a failed transfer; reset it into upgrade mode and run the upgrade again"},
    {"Upgrade discontinued. Please re-connect the device in upgrade mode",
     "the upgrade was cancelled; put the unit back into upgrade mode and run the upgrade again"},
};

}  // namespace

std::string NoteForMessage(const std::string& engineMessage) {
  for (const MessageNote& entry : kNotes)
    if (engineMessage == entry.message) return entry.note;
  return {};
}

}  // namespace tavix::cli
