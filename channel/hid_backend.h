// SPDX-License-Identifier: MIT
#pragma once
// The HID backend: how the scan and the report channel reach units. One
// implementation talks to hidraw and udev (hid/linux), another plays
// simulated units in the process (sim). The channel cannot tell them apart.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "ports/trace.h"

namespace tavix {

// One HID interface present on the system.
struct HidInterface {
  std::string path;  // the device node (or a simulated path); opened by Open
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  bool descriptionReadable = false;  // its name could be read
};

// Largest input and output report, each plus the report-id byte.
struct ReportLengths {
  std::uint16_t input = 0;
  std::uint16_t output = 0;
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual ReportLengths Lengths() const = 0;
  // Waits up to `timeout` for the next input report and copies it (report id
  // first) into `into`, cut to its size. Returns the report's length, 0 when
  // the timeout passed, -1 when the device failed or is gone.
  virtual int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) = 0;
  // Sends one output report, report id first. False when the device refused.
  virtual bool Write(std::span<const std::uint8_t> report) = 0;
};

struct OpenResult {
  std::shared_ptr<HidDevice> device;  // null when the open failed
  int error = 0;                      // errno of a failed open
  std::string reason;                 // what went wrong, for the trace
  // Another program holds the unit (its exclusive lock is taken): nothing
  // may be sent to it.
  bool inUse = false;
};

enum class HotplugAction { Added, Removed };

struct HotplugEvent {
  HotplugAction action = HotplugAction::Added;
  std::string path;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Every HID interface present now, in the system's order.
  virtual std::vector<HidInterface> Enumerate() = 0;
  virtual OpenResult Open(const std::string& path) = 0;

  // Arrivals and removals of HID interfaces. A window learns that events
  // wait through a wake-up in its platform's form, plugged into its event
  // loop, and then takes them with ReadHotplugEvents; each one is a device
  // arrival or removal for the session.
  //
  // Linux: a descriptor that becomes readable while events wait (poll, a
  // socket notifier), or -1.
  virtual int HotplugFd() = 0;
  // Windows: an event object signalled while events wait
  // (WaitForSingleObject, RegisterWaitForSingleObject), or null. The
  // backend turns the system's device-interface notifications into events
  // itself, so a window registers for none of its own.
  virtual void* HotplugWaitHandle() const { return nullptr; }
  // The events that wait now (never blocks); clears the wake-up.
  virtual std::vector<HotplugEvent> ReadHotplugEvents() = 0;

  // Where the backend and its devices write their trace lines: the trace of
  // the session that uses it (set before the report threads start), else
  // the system's debug output.
  void TraceTo(const Tracer* tracer) { tracer_.store(tracer); }
  const Tracer& Traces() const {
    const Tracer* tracer = tracer_.load();
    return tracer ? *tracer : systemTrace_;
  }

 private:
  std::atomic<const Tracer*> tracer_{nullptr};
  Tracer systemTrace_;
};

}  // namespace tavix
