// SPDX-License-Identifier: MIT
#pragma once
// The backend that reaches real units on this platform: hidraw and udev on
// Linux (hid/linux), SetupAPI and the HID library on Windows (hid/windows).
// Front ends link the platform's library as tavix_hid_platform.
#include <memory>

#include "channel/hid_backend.h"

namespace tavix {

std::unique_ptr<HidBackend> CreatePlatformBackend();

}  // namespace tavix
