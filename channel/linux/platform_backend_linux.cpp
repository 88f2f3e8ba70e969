// SPDX-License-Identifier: MIT
#include "channel/linux/linux_hid_backend.h"
#include "channel/platform_backend.h"

namespace tavix {

// Binds the platform-neutral factory to the udev backend; the caller owns the result.
std::unique_ptr<HidBackend> CreatePlatformBackend() { return std::make_unique<LinuxHidBackend>(); }

}  // namespace tavix
