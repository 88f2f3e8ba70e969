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

// Runs a whole scan: lists, choice, open, then IdentifyDevice (with the
// automatic file check of a ready unit) or ShowNoDevice, then the
// multiple-unit warning. The window's scan, at its start and at each device
// event.
void ScanDevices(Session& session);
// The same scan and identification without the automatic file check, for a
// front end that names the file to check itself: a ready unit is told of no
// file. Either scan leaves its outcome (Session::LastScanOutcome).
void ScanAndIdentify(Session& session);
// Opens the chosen unit and reads its report lengths into DeviceCaps.
void OpenSelectedDevice(Session& session);

}  // namespace tavix
