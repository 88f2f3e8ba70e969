// SPDX-License-Identifier: MIT
#pragma once
// Identification: asks the opened unit who it is, fills DeviceIdentity, shows
// it and decides whether the unit can be served.
#include <string>

#include "ports/messages.h"
#include "session/scan_outcome.h"

namespace tavix {

class Session;

// What follows an identification that found the unit ready: the window's
// automatic check of the "*Target Software*.bin" in the working directory,
// or nothing, for a front end that names its file itself.
enum class ReadyStep { AutomaticFileCheck, Nothing };

// Asks the opened unit who it is and shows it; a unit found ready goes on
// to `next`. Returns how the identification ended (Ready, Silent,
// SilentAtVersions or OtherHardware), whatever the step after it did.
ScanOutcome IdentifyDevice(Session& session, ReadyStep next = ReadyStep::AutomaticFileCheck);
// The window's no-unit state; `verdict` is 0 or INCOMPATIBLE.
void ShowNoDevice(Session& session, int verdict);
// The no-unit state for a unit another program holds, saying so.
void ShowUnitInUse(Session& session);
}  // namespace tavix
