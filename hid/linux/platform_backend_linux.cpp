/*
 * Supplies the Linux build's HID backend, a new LinuxHidBackend owned by the caller.
 */
#include "hid/linux/linux_hid_backend.h"
#include "hid/platform_backend.h"

namespace tavix {

std::unique_ptr<HidBackend> CreatePlatformBackend() { return std::make_unique<LinuxHidBackend>(); }

}  // namespace tavix
