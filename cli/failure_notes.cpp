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

// Where an upgrade run makes its private scratch directory.
#ifdef _WIN32
#define TAVIX_SCRATCH_PLACE "the temporary folder (%TEMP%)"
#else
#define TAVIX_SCRATCH_PLACE "$XDG_RUNTIME_DIR (else the temporary directory, $TMPDIR or /tmp)"
#endif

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
    {"Cannot write final.bin",
     "cannot write the image into a private scratch directory under " TAVIX_SCRATCH_PLACE
     "; make room there or make it writable, then run the upgrade again"},
    {"Cannot read final.bin",
     "cannot read the image back from its private scratch directory under " TAVIX_SCRATCH_PLACE
     "; check that nothing else clears that directory, then run the upgrade again"},
    {"The device did not accept the file. Nothing was sent.",
     "the unit answered the firmware file with neither yes nor no, so nothing was sent; reset it into upgrade "
     "mode, reconnect it and run the upgrade again"},
    {"The device cannot take image blocks of 1024 bytes.",
     "the unit takes reports shorter than the 1024-byte image blocks, so nothing was sent; reset it into upgrade "
     "mode, reconnect it and run the upgrade again; if it happens again, this unit cannot be upgraded with this "
     "utility"},
    {"Communication error: The upload has failed. Please try again.",
     "the unit reported a failed transfer; reset it into upgrade mode and run the upgrade again"},
    {"Upgrade discontinued. Please re-connect the device in upgrade mode",
     "the upgrade was cancelled; put the unit back into upgrade mode and run the upgrade again"},
};

#undef TAVIX_SCRATCH_PLACE

}  // namespace

std::string NoteForMessage(const std::string& engineMessage) {
  for (const MessageNote& entry : kNotes)
    if (engineMessage == entry.message) return entry.note;
  return {};
}

}  // namespace tavix::cli
