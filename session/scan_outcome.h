// SPDX-License-Identifier: MIT
#pragma once
// How a scan ended, with the identification of the unit it chose. Every
// way out of the scan has exactly one of these; front ends decide on it,
// never on the texts the window was shown.

namespace tavix {

enum class ScanOutcome {
  Ready,             // the unit answered and is ours: a file may be checked and sent
  // No unit to identify.
  NoUnit,            // no unit among the HID interfaces
  ForeignInterface,  // none, but an interface of the unit's vendor with another product id
  UnitInUse,         // the chosen unit is held by another program; nothing was sent to it
  NotOpened,         // the chosen unit could not be opened; its identification went unanswered
  // The identification did not end ready.
  Silent,            // the unit left CMD_IDENTIFY unanswered
  SilentAtVersions,  // it answered CMD_IDENTIFY, then left CMD_READ_VERSIONS unanswered
  OtherHardware,     // its hardware tag is not ours
  // More than one unit attached (the multiple-unit warning was given): a
  // run refuses them, whatever the chosen unit said.
  MultipleUnits,
};

}  // namespace tavix
