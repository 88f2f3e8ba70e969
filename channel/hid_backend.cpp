// SPDX-License-Identifier: MIT
#include "channel/hid_backend.h"

#include <atomic>

namespace tavix {
namespace {
// Not owned: whoever installs a backend keeps it alive until another or null replaces it.
std::atomic<HidBackend*> installedBackend{nullptr};
}

void InstallBackend(HidBackend* backend) { installedBackend.store(backend); }
HidBackend* CurrentBackend() { return installedBackend.load(); }

}  // namespace tavix
