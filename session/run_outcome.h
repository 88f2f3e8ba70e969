// SPDX-License-Identifier: MIT
#pragma once
// How an upgrade run ended. Every way out of the run has exactly one of
// these; front ends decide on it, never on the texts the window was shown.

namespace tavix {

enum class RunOutcome {
  Success,               // every block acknowledged, the success sentence given
  Announced,             // an announce-only run: the unit accepted the announcement; nothing more was sent
  // Refused before anything went to the unit.
  NoUnit,                // no unit opened
  MultipleUnits,         // more than one unit attached
  IncompatibleHardware,  // the unit's hardware tag is not ours
  FileNotFound,          // the selected path names nothing
  NotAValidFile,         // the path is no readable regular file
  DeviceNotReady,        // the unit is not ready for an upgrade
  ReportsTooShort,       // the unit's output reports cannot carry a block
  IncompleteFile,        // the file ends before its header or its images
  UnknownDeviceType,     // no image set of a two-set file fits the unit's types
  FileTooLarge,          // an image is beyond what the unit takes
  EmptyFile,             // the chosen images hold no byte
  ScratchNotWritten,     // the composed image could not be written to scratch
  ScratchNotRead,        // the composed image could not be read back
  ImageSumMismatch,      // the composed image matches none of the file's sizes
  OldLoaderSetMismatch,  // an old boot loader is told of set 1 alone, and set 1 is not what it would be sent
  // Ended at the announcement, with the failure sentence.
  MalformedVersion,      // a version text of the file is malformed; not announced
  FileRefused,           // the unit refused the file ("Warning: Invalid File")
  OtherVerdict,          // the unit's verdict was neither yes nor no
  // Ended at the announcement, the start or a block.
  NoAnswer,              // the unit left a request unanswered until its time-out
  UnitLost,              // the unit stopped being ready while the run waited
  UploadFailed,          // the unit reported a failed transfer, or never took a block
  BlockPastImage,        // the unit asked for a block past an image's end while the other had blocks left
  OutOfStep,             // a report that answers no request came: nothing more went on its word
  Cancelled,             // "&Cancel" pressed
  WindowClosed,          // the window closed; the exit request was the last word
};

}  // namespace tavix
