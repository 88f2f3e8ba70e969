/*
 * Supplies the Windows build's HID backend, a new WindowsHidBackend owned by the caller.
 */
#include "hid/platform_backend.h"
#include "hid/windows/windows_hid_backend.h"

namespace tavix {

std::unique_ptr<HidBackend> CreatePlatformBackend() { return std::make_unique<WindowsHidBackend>(); }

}  // namespace tavix
