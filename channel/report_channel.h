// SPDX-License-Identifier: MIT
#pragma once
// The report channel: two shared 1024-byte report buffers, the hand-over flag
// and the two worker threads that move reports between the buffers and the
// opened unit, all owned by one ReportChannel. The UI thread prepares
// InputReport, writes a request into OutputReport and raises SendPending;
// the writer sends it; the reader stores every input report in InputReport.
// No lock guards the buffers: each byte that crosses threads is read and
// written atomically, and every raise of the flag has its number, so the
// writer knows which request it took and a later one is never erased.
//
// The unit's answers carry no request identity, so the channel numbers the
// input reports it stores (0 for the first) and keeps a whole copy of the
// latest of them, which the answer waits test. The writer notes the count
// just before it starts a request's send (the request's fence): a report
// stored before the fence is never that request's answer. Answer waits
// claim the reports they have looked at, so a report no wait looked at (a
// second answer, or one that came while no request was out) shows as
// unclaimed.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "channel/hid_backend.h"

namespace tavix {

inline constexpr std::size_t kReportBufferSize = 1024;

// The number SendPending gives each request it raises.
using RequestNumber = std::uint32_t;

// One input report as the channel stored it.
struct StoredReport {
  std::array<std::uint8_t, kReportBufferSize> bytes{};
  std::size_t length = 0;
  std::span<const std::uint8_t> Bytes() const { return {bytes.data(), length}; }
};

// 1024 report bytes whose every access is atomic, so the UI thread and the
// report threads can share them without a data race.
class ReportBuffer {
 public:
  std::uint8_t Get(std::size_t index) const;
  void Set(std::size_t index, std::uint8_t value);
  void Fill(std::size_t from, std::size_t count, std::uint8_t value);
  void Write(std::size_t offset, std::span<const std::uint8_t> bytes);
  void Read(std::size_t offset, std::span<std::uint8_t> into) const;

  // Counts the calls of Set, Fill and Write: a copy taken while it stayed
  // the same holds no byte of a later edit.
  std::uint64_t Edits() const;

 private:
  alignas(64) mutable std::uint8_t bytes_[kReportBufferSize] = {};
  std::atomic<std::uint64_t> edits_{0};
};

class ReportChannel;

// The request hand-over flag of a channel: raised while OutputReport holds a
// request not yet handed to the unit. Each raise is numbered; the writer
// takes a request by its number, so a request raised while the writer copies
// the one before is sent in its turn, never cleared with it.
class SendPendingFlag {
 public:
  explicit SendPendingFlag(ReportChannel& channel) : channel_(channel) {}
  // Release: the buffers are written before the writer sees it. Returns
  // the request's number.
  RequestNumber Raise();
  bool IsRaised() const;
  void Clear();  // every request raised so far counts as taken (threads stopped)

  // The writer's side. The last raise: its number and the edit count of
  // OutputReport then (low 32 bits), read together.
  struct RaisedRequest {
    std::uint32_t number = 0;
    std::uint32_t edits = 0;
  };
  RaisedRequest Latest() const;
  // Marks request `number` taken; false when a newer one was raised since.
  bool Take(std::uint32_t number);

 private:
  static RaisedRequest Unpack(std::uint64_t packed);
  ReportChannel& channel_;
  std::atomic<std::uint64_t> raised_{0};  // number << 32 | edits
  std::atomic<std::uint32_t> taken_{0};   // number of the last request taken
};

// The opened unit of a channel, or none. Replaced under the threads' feet by
// a scan; a thread that still uses the old device keeps it alive until it is
// done, so no thread ever reads a closed descriptor.
class DeviceSlot {
 public:
  explicit DeviceSlot(ReportChannel& channel) : channel_(channel) {}
  std::shared_ptr<HidDevice> Get() const;
  bool IsNone() const;
  bool Holds(const std::shared_ptr<HidDevice>& device) const;
  void Replace(std::shared_ptr<HidDevice> device);

 private:
  ReportChannel& channel_;
  mutable std::mutex mutex_;
  std::shared_ptr<HidDevice> device_;
};

// Report lengths of the opened unit (each with the report-id byte): the
// length of every read and of every send. Zero until the first open; a scan
// stores them before it publishes the device.
struct DeviceCapabilities {
  std::atomic<std::uint16_t> InputReportByteLength{0};
  std::atomic<std::uint16_t> OutputReportByteLength{0};
};

// How the report threads are made: std::thread by default. Tests put in one
// that throws as a system out of threads does.
using ThreadStarter = std::thread (*)(std::function<void()> body);

// Everything the report threads share with the window's thread, and the two
// threads themselves (ReportReaderThread, ReportWriterThread). The owner
// starts them once its window is there; they are stopped and joined when
// the channel ends.
class ReportChannel {
 public:
  ReportChannel() = default;
  ~ReportChannel();
  ReportChannel(const ReportChannel&) = delete;
  ReportChannel& operator=(const ReportChannel&) = delete;

  // The last input report the unit delivered (byte 0 the report id).
  ReportBuffer InputReport;
  // The next request (byte 0 the report id); never cleared as a whole.
  ReportBuffer OutputReport;
  SendPendingFlag SendPending{*this};
  DeviceSlot DeviceHandle{*this};
  DeviceCapabilities DeviceCaps;

  // Opens `device` for the report threads: its report lengths first, then
  // the device, so that no thread sees it with the lengths of the one
  // before. The device before is released once no thread still uses it.
  void Open(std::shared_ptr<HidDevice> device);
  // Stops the report threads and releases the device: the end of the
  // channel's work, before the backend that made the device goes.
  void Close();

  // Starts each thread that is not running. Returns the warning-box text of
  // each thread that cannot be made, for the caller to show once its window
  // is there; start-up goes on without it.
  std::vector<std::string> StartThreads();
  void SetThreadStarter(ThreadStarter starter) { threadStarter_ = starter; }
  // Stops and joins both threads.
  void StopThreads();

  // Counts the input reports stored so far; a waiter notes it, tests the
  // reports, then blocks in WaitForInputReport until it changes.
  std::uint64_t InputReportCount() const;
  // Copies input report `number` (0 for the first stored); false when it
  // has not come yet or is no longer kept (the last kKeptReports are).
  bool ReportAt(std::uint64_t number, StoredReport& into) const;
  static constexpr std::size_t kKeptReports = 64;
  // The fence of `request`: how many input reports were stored before the
  // writer began its send. None while it has not been sent (or when it was
  // written over by a newer request before it went out).
  std::optional<std::uint64_t> FenceOf(RequestNumber request) const;
  // Answer waits have looked at every report before `upTo`.
  void Claim(std::uint64_t upTo);
  std::uint64_t Claimed() const;
  // Reports stored that no answer wait has looked at.
  std::uint64_t UnclaimedReports() const;
  // Blocks until InputReportCount() differs from `seen`, `deadline` passes
  // or InterruptInputWait was called; true in the last case.
  bool WaitForInputReport(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
  // Ends the WaitForInputReport under way (or, when none is, the next one)
  // at once: a front end's stop request (a console's Ctrl+C) is seen inside
  // the waits that take no window events too. Thread-safe.
  void InterruptInputWait();

 private:
  friend class SendPendingFlag;
  friend class DeviceSlot;

  void ReaderThread();
  void WriterThread();
  void StoreInputReport(std::span<const std::uint8_t> report);
  void NoteFence(RequestNumber request);
  void WakeThreads();
  template <typename Ready>
  bool Await(Ready ready, bool period = false);
  bool StopRequested() const;
  void StartOne(std::thread& thread, void (ReportChannel::*body)(), const char* boxFormat,
                std::vector<std::string>& failures);

  // Wakes the threads when SendPending, the device or the stop request
  // changes.
  mutable std::mutex threadMutex_;
  std::condition_variable threadWake_;
  bool stopRequested_ = false;  // guarded by threadMutex_
  std::thread readerThread_;
  std::thread writerThread_;
  ThreadStarter threadStarter_ = nullptr;

  // Counts and keeps stored input reports, notes the fences and wakes the
  // answer waits.
  struct Fence {
    RequestNumber request = 0;
    std::uint64_t reportsBefore = 0;
    bool noted = false;
  };
  static constexpr std::size_t kKeptFences = 8;
  mutable std::mutex arrivalMutex_;
  mutable std::condition_variable arrivalWake_;
  std::uint64_t arrivals_ = 0;       // guarded by arrivalMutex_
  std::uint64_t claimed_ = 0;        // guarded by arrivalMutex_
  // Guarded by arrivalMutex_: report n is kept at n % kKeptReports, the
  // fence of request r at r % kKeptFences.
  std::vector<StoredReport> kept_ = std::vector<StoredReport>(kKeptReports);
  std::array<Fence, kKeptFences> fences_{};
  mutable bool interrupted_ = false;  // guarded by arrivalMutex_; taken by the wait it ends
};

}  // namespace tavix
