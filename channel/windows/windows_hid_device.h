// SPDX-License-Identifier: MIT
#pragma once
// One opened HID interface on Windows: overlapped reads and writes of whole
// reports on a handle opened with FILE_FLAG_OVERLAPPED.
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "ports/trace.h"

namespace tavix {

class UnitLock;

class WindowsHidDevice final : public HidDevice {
 public:
  // Takes ownership of `handle` and of the unit's lock.
  // `trace` outlives the device (the session that opened it).
  WindowsHidDevice(HANDLE handle, ReportLengths lengths, std::unique_ptr<UnitLock> lock, const Tracer& trace);
  ~WindowsHidDevice() override;
  WindowsHidDevice(const WindowsHidDevice&) = delete;
  WindowsHidDevice& operator=(const WindowsHidDevice&) = delete;

  ReportLengths Lengths() const override { return lengths_; }
  // A read stays outstanding from one call to the next, so a report that
  // arrives between two calls is taken by the read already waiting for it;
  // the next read is issued as soon as one report is taken, before the
  // request it answers goes out. A read outstanding for kReissueAfter is
  // cancelled and issued afresh (see the .cpp).
  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override;
  // Sends OutputReportByteLength bytes (the report padded with zeros) and
  // waits a bounded time for the send to finish; a send that does not
  // finish is cancelled.
  bool Write(std::span<const std::uint8_t> report) override;

 private:
  const Tracer& trace_;
  enum class ReadState { Idle, Pending, Done };
  // Issues a read into readBuffer_: Pending, or Done when it completed at
  // once; false when the unit refused it.
  bool StartRead();
  // Collects the outstanding read once its event is signalled; false when
  // the unit has gone.
  bool FinishRead();
  void Reissue();
  bool CancelAndSettle(OVERLAPPED& operation, DWORD& got);

  HANDLE handle_;
  ReportLengths lengths_;
  std::unique_ptr<UnitLock> lock_;
  std::atomic<bool> gone_{false};  // a read or write said the unit has left

  std::mutex readMutex_;  // the reader's state
  OVERLAPPED readOp_{};
  ReadState readState_ = ReadState::Idle;
  DWORD readGot_ = 0;                             // bytes of a Done read
  std::chrono::steady_clock::time_point issued_;  // when the Pending read was issued
  std::array<std::uint8_t, kReportBufferSize> readBuffer_{};

  std::mutex writeMutex_;  // the writer's state
  OVERLAPPED writeOp_{};
  std::array<std::uint8_t, kReportBufferSize> writeBuffer_{};
};

}  // namespace tavix
