#pragma once
// The report channel: two shared 1024-byte report buffers, the hand-over flag
// and the two worker threads that move reports between the buffers and the
// opened unit. The UI thread prepares InputReport, writes a request into
// OutputReport and raises SendPending; the writer sends it; the reader stores
// every input report in InputReport. No lock guards the buffers: each byte
// that crosses threads is read and written atomically, and the flag orders
// the hand-over (release by the UI thread, acquire by the writer).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "hid/hid_backend.h"

namespace tavix {

inline constexpr std::size_t kReportBufferSize = 1024;

// 1024 report bytes whose every access is atomic, so the UI thread and the
// report threads can share them without a data race.
class ReportBuffer {
 public:
  std::uint8_t Get(std::size_t index) const;
  void Set(std::size_t index, std::uint8_t value);
  void Fill(std::size_t from, std::size_t count, std::uint8_t value);
  void Write(std::size_t offset, std::span<const std::uint8_t> bytes);
  void Read(std::size_t offset, std::span<std::uint8_t> into) const;

 private:
  alignas(64) mutable std::uint8_t bytes_[kReportBufferSize] = {};
};

// The last input report the unit delivered (byte 0 the report id).
extern ReportBuffer InputReport;
// The next request (byte 0 the report id); never cleared as a whole.
extern ReportBuffer OutputReport;

// 1 while OutputReport holds a request not yet handed to the unit.
class SendPendingFlag {
 public:
  void Raise();  // release: the buffers are written before the writer sees it
  bool IsRaised() const;
  void Clear();

 private:
  std::atomic<std::uint32_t> value_{0};
};
extern SendPendingFlag SendPending;

// The opened unit, or none. Replaced under the threads' feet by a scan; a
// thread that still uses the old device keeps it alive until it is done, so
// no thread ever reads a closed descriptor.
class DeviceSlot {
 public:
  std::shared_ptr<HidDevice> Get() const;
  bool IsNone() const;
  void Replace(std::shared_ptr<HidDevice> device);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<HidDevice> device_;
};
extern DeviceSlot DeviceHandle;

// Report lengths of the opened unit (each with the report-id byte): the
// length of every read and of every send. Zero until the first open; a scan
// stores them before it publishes the device.
struct DeviceCapabilities {
  std::atomic<std::uint16_t> InputReportByteLength{0};
  std::atomic<std::uint16_t> OutputReportByteLength{0};
};
extern DeviceCapabilities DeviceCaps;

// Starts ReportReaderThread and ReportWriterThread, each only if not running.
// A thread that cannot be made is reported in the warning box; start-up
// goes on without it.
void StartReportThreads();
// How the report threads are made: std::thread by default (nullptr). Tests
// put in one that throws as a system out of threads does.
using ThreadStarter = std::thread (*)(void (*body)());
void SetThreadStarter(ThreadStarter starter);
// Stops and joins both threads (at process end and between tests).
void StopReportThreads();

// Called on the reader thread after each input report is stored.
void SetReportListener(std::function<void()> listener);

// Counts the input reports stored so far; a waiter notes it, tests the
// buffer, then blocks in WaitForInputReport until it changes.
std::uint64_t InputReportCount();
// Blocks until InputReportCount() differs from `seen` or `deadline` passes.
void WaitForInputReport(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

}  // namespace tavix
