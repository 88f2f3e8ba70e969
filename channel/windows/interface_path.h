// SPDX-License-Identifier: MIT
#pragma once
// What a HID interface path tells by itself. Windows spells the USB ids into
// the path ("\\?\hid#vid_0483&pid_a1d3#…"); the markers are searched as
// the system writes them, in lower case.
#include <cstdint>
#include <string>
#include <string_view>

namespace tavix {

// The ids of the "vid_XXXX" and "pid_XXXX" markers. False when either is
// missing or not four hex digits (an upper-case "VID_0483" does not count).
bool IdsFromInterfacePath(std::string_view path, std::uint16_t& vendorId, std::uint16_t& productId);

// The name of the lock that marks the unit at `path` as in use by a
// program: the same for every spelling of the path's letters (Windows paths
// ignore case), short enough for any object name.
std::wstring UnitLockName(std::string_view path);

}  // namespace tavix
