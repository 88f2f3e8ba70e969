// SPDX-License-Identifier: MIT
#include "channel/platform_backend.h"
#include "channel/windows/windows_hid_backend.h"

namespace tavix {

// Makes the Windows HID backend the platform's backend, owned by the caller.
std::unique_ptr<HidBackend> CreatePlatformBackend() { return std::make_unique<WindowsHidBackend>(); }

}  // namespace tavix
