// SPDX-License-Identifier: MIT
#pragma once
// The backend that reaches real units: hidraw nodes found and watched through
// libudev.
#include <cstdint>
#include <string>
#include <string_view>

#include "channel/hid_backend.h"

struct udev;
struct udev_monitor;

namespace tavix {

class LinuxHidBackend final : public HidBackend {
 public:
  LinuxHidBackend();
  ~LinuxHidBackend() override;
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  // Every hidraw interface with the vendor and product id of its HID device.
  std::vector<HidInterface> Enumerate() override;
  OpenResult Open(const std::string& path) override;
  // The udev monitor's socket, created on first use; -1 when none can be had.
  int HotplugFd() override;
  std::vector<HotplugEvent> ReadHotplugEvents() override;

  // "udev" or "kernel": where the monitor listens; empty before HotplugFd.
  std::string_view HotplugSource() const { return hotplugSource_; }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  std::string hotplugSource_;
};

// Reads the bus:vendor:product text of a HID device ("0003:00000483:0000A1D3").
bool ParseHidId(std::string_view hidId, std::uint16_t& vendorId, std::uint16_t& productId);

}  // namespace tavix
