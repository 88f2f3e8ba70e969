// SPDX-License-Identifier: MIT
#pragma once
// How a file check ended: the automatic check, a Browse check, or the check
// of a file a front end names. Every way out of a check has exactly one of
// these; front ends decide on it, never on the texts the window was shown.

namespace tavix {

enum class FileCheckOutcome {
  // Refused before anything went to the unit.
  CannotOpen,            // the file cannot be opened; "&Browse File" waits for another
  NoSingleFile,          // the automatic pick found no "*Target Software*.bin", or several
  IncompleteHeader,      // the file ends inside its header
  MalformedVersion,      // a version text of the file is malformed
  TooLarge,              // an image is beyond what the unit takes, or its size beyond 32 bits
  OldLoaderSetMismatch,  // an old boot loader would be told of set 1 alone, and set 1 is not what it would be sent
  // Asked the unit, or meant to.
  NotInStep,             // a late answer could still come, and the unit did not answer a fresh CMD_IDENTIFY
  NoVerdict,             // the unit left CMD_VALIDATE_FILE unanswered, or a report out of step came
  Closed,                // the window closed during the wait
  Refused,               // the unit refused the file ("Warning: Invalid File")
  Accepted,              // the unit accepted the file: "&Upgrade" is enabled
  OtherVerdict,          // the unit's verdict was neither yes nor no; "&Upgrade" is enabled as for a yes
};

}  // namespace tavix
