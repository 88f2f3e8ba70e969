// SPDX-License-Identifier: MIT
#pragma once
// What the demo programs (the Qt window and the Win32 dialog on the
// simulated unit) start with: one unit and a sample firmware file for it.
#include <cstdint>
#include <vector>

#include "sim/sim_profile.h"

namespace tavix {

// The sample file's name: the automatic file check picks it up.
inline constexpr const char* kDemoSampleFile = "Tavix Target Software 01.02.04.bin";

// One unit on a full-speed USB bus, so the transfer takes a few seconds and
// its progress can be followed.
SimProfile DemoProfile();

// A two-set firmware file of version 01.02.04 for that unit.
std::vector<std::uint8_t> DemoFirmware();

}  // namespace tavix
