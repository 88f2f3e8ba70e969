// SPDX-License-Identifier: MIT
// tavix-upgrade.exe: the utility on real units, reached through SetupAPI and
// the HID library.
#include "channel/platform_backend.h"
#include "gui/win32/condrel_app.h"
#include "gui/win32/single_instance.h"

int main() {
  tavix::COndrelApp app([] { return tavix::CreatePlatformBackend(); }, tavix::kInstanceSemaphoreName);
  app.InitInstance();
  return 0;
}
