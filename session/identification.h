// SPDX-License-Identifier: MIT
#pragma once
// Identification: asks the opened unit who it is, fills DeviceIdentity, shows
// it and decides whether the unit can be served.
#include <string>

#include "ports/messages.h"

namespace tavix {

class Session;

void IdentifyDevice(Session& session);
// The window's no-unit state; `verdict` is 0 or INCOMPATIBLE.
void ShowNoDevice(Session& session, int verdict);
// The no-unit state for a unit another program holds, saying so.
void ShowUnitInUse(Session& session);
}  // namespace tavix
