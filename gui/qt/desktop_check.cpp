// SPDX-License-Identifier: MIT
#include "gui/qt/desktop_check.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace tavix {
namespace {

// An empty value counts as unset: DISPLAY="" makes DesktopReachable answer false without trying a
// connection.
bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DesktopReachable() {
  if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
  if (!Set("DISPLAY")) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error is read here, before
  // xcb_disconnect frees it in either case.
  const bool reached = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return reached;
}

// Only prints; the caller ends the program, as both mains do by returning 1.
void SayDesktopNeeded(const char* program) {
  std::fprintf(stderr,
               "%s: this program is a window and needs a desktop, but no display can be reached.\n"
               "On a console, use tavix-upgrade-cli instead (for example: tavix-upgrade-cli upgrade FILE).\n",
               program);
}

}  // namespace tavix
