// SPDX-License-Identifier: MIT
#pragma once
// Finding the unit: a scan rebuilds the list of units among the HID
// interfaces, opens the chosen one for the report channel and hands over to
// the identification.
#include <cstdint>
#include <string>
#include <vector>

#include "channel/unit_ids.h"

namespace tavix {

class Session;

// Scan verdict: an interface of the unit's vendor with another product id.
inline constexpr int INCOMPATIBLE = 17;

// Runs a whole scan: lists, choice, open, then IdentifyDevice or ShowNoDevice,
// then the multiple-unit warning.
void ScanDevices(Session& session);
// Opens the chosen unit and reads its report lengths into DeviceCaps.
void OpenSelectedDevice(Session& session);

}  // namespace tavix
