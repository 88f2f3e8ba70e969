#pragma once
// One opened hidraw node: reads with a timeout, writes of whole output
// reports, and the report lengths taken from its report descriptor.
#include <atomic>
#include <string>

#include "hid/hid_backend.h"

namespace tavix {

class HidrawDevice final : public HidDevice {
 public:
  // Takes ownership of `fd`. `numbered`: the unit's reports carry report ids;
  // hidraw then delivers the id as the first byte, otherwise Read puts a 0
  // there so that every input report starts with its id byte.
  HidrawDevice(int fd, bool numbered, ReportLengths lengths);
  ~HidrawDevice() override;
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

  ReportLengths Lengths() const override { return lengths_; }
  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override;
  bool Write(std::span<const std::uint8_t> report) override;

 private:
  int fd_;
  bool numbered_;
  ReportLengths lengths_;
  std::atomic<bool> gone_{false};  // the node reported hang-up or a device error
};

// Opens `path` read-write, reads its report descriptor and computes the
// report lengths. Refuses (device null, reason set) a node whose descriptor
// cannot be read or whose reports do not fit the 1024-byte report buffers;
// a failed open keeps its errno (EACCES: no access rights to the node).
OpenResult OpenHidraw(const std::string& path);

}  // namespace tavix
