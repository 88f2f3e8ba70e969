// SPDX-License-Identifier: MIT
#pragma once
// A HID device made by this process through the kernel's /dev/uhid: to the
// rest of the system it is a unit on the USB bus, with a hidraw node that
// programs open, read and write like that of real hardware.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavix {

struct UhidDeviceSetup {
  std::string name;  // HID_NAME; empty for a unit whose description cannot be read
  std::string phys;
  std::string uniq;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::vector<std::uint8_t> reportDescriptor;
};

class UhidDevice {
 public:
  // Creates the device; null, with the reason in `why`, when /dev/uhid cannot
  // be opened or refuses the device.
  static std::unique_ptr<UhidDevice> Create(const UhidDeviceSetup& setup, std::string* why = nullptr);
  // Destroys the device: the kernel removes its hidraw node, as at unplugging.
  ~UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  // Readable when the kernel has an event for the device.
  int Fd() const { return fd_; }

  // Takes the kernel's next event, waiting up to `timeout` for it. Returns the
  // output report (report id first, as the host wrote it) when the event was
  // one; answers the kernel's get- and set-report requests with an error
  // (the unit has no feature reports).
  std::optional<std::vector<std::uint8_t>> NextOutputReport(std::chrono::milliseconds timeout);

  // Sends one input report (report id first when the unit numbers its reports).
  bool SendInputReport(std::span<const std::uint8_t> report);

 private:
  explicit UhidDevice(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace tavix
