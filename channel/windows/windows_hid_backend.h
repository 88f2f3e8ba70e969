// SPDX-License-Identifier: MIT
#pragma once
// The backend that reaches real units on Windows: HID interfaces found with
// SetupAPI and the HID library, opened for overlapped I/O, and watched for
// arrival and removal through device-interface notifications on a
// message-only window of a thread of its own.
#include <windows.h>

#include <mutex>
#include <optional>
#include <thread>

#include "channel/hid_backend.h"

namespace tavix {

class WindowsHidBackend final : public HidBackend {
 public:
  WindowsHidBackend();
  ~WindowsHidBackend() override;
  WindowsHidBackend(const WindowsHidBackend&) = delete;
  WindowsHidBackend& operator=(const WindowsHidBackend&) = delete;

  // Every present HID interface: path, ids (from HidD_GetAttributes, else
  // from the path's markers) and whether its device description reads.
  std::vector<HidInterface> Enumerate() override;
  // Opens for overlapped reads and writes, reads the report lengths
  // (HidP_GetCaps) and takes the unit's lock; inUse when another program
  // holds it.
  OpenResult Open(const std::string& path) override;
  // No descriptor on Windows: waiters use HotplugWaitHandle.
  int HotplugFd() override { return -1; }
  // An event object signalled while hotplug events wait; the first call
  // starts the notification window. Null when it cannot be started.
  void* HotplugWaitHandle() const override;
  std::vector<HotplugEvent> ReadHotplugEvents() override;

 private:
  void WatchDevices(HANDLE started) const;

  GUID hidClass_{};
  // The watcher starts on the first ask for the wait handle, which does not
  // change what the backend reports.
  mutable std::once_flag watcherStarted_;
  mutable std::mutex mutex_;  // guards what follows
  mutable std::vector<HotplugEvent> events_;
  HANDLE eventsWaiting_ = nullptr;
  mutable HWND window_ = nullptr;
  mutable std::thread watcher_;
};

// The event a WM_DEVICECHANGE message tells of, if it is the arrival or the
// removal of a device interface.
std::optional<HotplugEvent> HotplugEventOf(WPARAM change, LPARAM data);

}  // namespace tavix
