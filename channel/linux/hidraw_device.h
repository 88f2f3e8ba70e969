// SPDX-License-Identifier: MIT
#pragma once
// One opened hidraw node: reads with a timeout, writes of whole output
// reports, and the report lengths taken from its report descriptor.
#include <atomic>
#include <memory>
#include <string>

#include "channel/hid_backend.h"
#include "ports/trace.h"

namespace tavix {

// This process's exclusive hold on one unit: an flock on an open
// description of its node, which the kernel drops when the process ends.
class UnitLock;

class HidrawDevice final : public HidDevice {
 public:
  // Takes ownership of `fd`. `numbered`: the unit's reports carry report ids;
  // hidraw then delivers the id as the first byte, otherwise Read puts a 0
  // there so that every input report starts with its id byte. `lock` is the
  // process's hold on the unit (shared by every reopening of it).
  HidrawDevice(int fd, bool numbered, ReportLengths lengths, std::shared_ptr<const UnitLock> lock = nullptr);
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
  std::shared_ptr<const UnitLock> lock_;
};

// Opens `path` read-write and takes the unit for this process (inUse, and
// nothing sent, when another program holds it), reads its report
// descriptor and computes the report lengths. Refuses (device null, reason set) a node whose descriptor
// cannot be read or whose reports do not fit the 1024-byte report buffers;
// a failed open keeps its errno (EACCES: no access rights to the node).
OpenResult OpenHidraw(const std::string& path, const Tracer& trace);

}  // namespace tavix
