// SPDX-License-Identifier: MIT
#pragma once
// The HID library's declarations (hid.dll): MinGW-w64 ships hidsdi.h and
// hidpi.h as C headers without their own C++ guards.
#include <windows.h>

extern "C" {
#include <hidsdi.h>
#include <hidpi.h>
}
