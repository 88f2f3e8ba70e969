// SPDX-License-Identifier: MIT
#pragma once
// Identification: asks the opened unit who it is, fills DeviceIdentity, shows
// it and decides whether the unit can be served.
#include <string>

#include "ports/messages.h"

namespace tavix {

class Session;

struct DeviceIdentityRecord {
  std::string serialNumber;  // or "      NA       " when the unit has none
  bool serialMissing = false;
  std::string softwareVersion;    // or "Unknown"
  std::string motherBootVersion;  // or "   NA   "
  std::string slaveBootVersion;   // or "   NA   "
  std::string hardwareTag;
  int motherType = 0;  // 0 not recognised, else 1 or 2: which image set serves the mother processor
  int slaveType = 0;   // likewise for the slave processor
};

// One record, overwritten field by field by each identification.
extern DeviceIdentityRecord DeviceIdentity;
// The unit answered and may be checked and upgraded.
extern bool deviceReady;

void IdentifyDevice(Session& session);
// The window's no-unit state; `verdict` is 0 or INCOMPATIBLE.
void ShowNoDevice(int verdict);
// The no-unit state for a unit another program holds, saying so.
void ShowUnitInUse();
// True when the last identification ended at the hardware tag check (the
// scan then gives no multiple-unit warning).
bool IdentificationStoppedAtTag();

}  // namespace tavix
