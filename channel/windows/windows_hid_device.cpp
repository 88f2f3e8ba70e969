// SPDX-License-Identifier: MIT
#include "channel/windows/windows_hid_device.h"

#include <algorithm>

#include "channel/windows/unit_lock.h"
#include "ports/trace.h"

namespace tavix {
namespace {

// How long a send may take before it is cancelled and counted as refused: a
// 1024-byte report takes 16 ms at full speed, a unit busy writing its flash
// holds it off longer.
constexpr DWORD kWriteWaitMs = 2000;

// Wine's HID class driver (Wine 8) can leave a report in a handle's queue
// while a read of that handle stays pending: its read handler finds the
// queue empty and then parks the read, without holding the lock under
// which an arriving report is queued and handed to parked reads. A report
// queued between the two is handed to no read until the next report
// arrives; from then on each read returns the report before the one it
// waits for, and the first block whose answer is held back so ends the
// transfer with a block timeout. Two things keep that from mattering:
// the next read is issued as soon as a report is taken, while no answer
// is on its way (the next request has not gone out), so a read is rarely
// parked just as a report arrives; and a read outstanding this long is
// cancelled and issued afresh, which takes a held-back report at once.
// Windows' own class driver never holds a report back; there this costs a
// cancelled read now and then while the unit is silent.
constexpr std::chrono::milliseconds kReissueAfter{100};

// What a failed read or write of a unit that has been pulled out reports.
bool DeviceVanished(DWORD error) {
  return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE ||
         error == ERROR_INVALID_HANDLE || error == ERROR_FILE_NOT_FOUND || error == ERROR_DEV_NOT_EXIST;
}

}  // namespace

WindowsHidDevice::WindowsHidDevice(HANDLE handle, ReportLengths lengths, std::unique_ptr<UnitLock> lock,
                                   const Tracer& trace)
    : trace_(trace),
      handle_(handle), lengths_(lengths), lock_(std::move(lock)) {
  // Manual-reset events, as overlapped I/O expects; ReadFile and WriteFile
  // reset them when they start.
  readOp_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  writeOp_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WindowsHidDevice::~WindowsHidDevice() {
  // The buffers must outlive any I/O still running on them.
  {
    std::lock_guard lock(readMutex_);
    DWORD ignored = 0;
    if (readState_ == ReadState::Pending) CancelAndSettle(readOp_, ignored);
  }
  CloseHandle(handle_);
  CloseHandle(readOp_.hEvent);
  CloseHandle(writeOp_.hEvent);
}

// Cancels `operation` and waits until it has ended; true when it completed
// with data before the cancel took (`got` bytes).
bool WindowsHidDevice::CancelAndSettle(OVERLAPPED& operation, DWORD& got) {
  CancelIoEx(handle_, &operation);
  return GetOverlappedResult(handle_, &operation, &got, TRUE);
}

bool WindowsHidDevice::StartRead() {
  readGot_ = 0;
  if (ReadFile(handle_, readBuffer_.data(), lengths_.input, nullptr, &readOp_)) {
    GetOverlappedResult(handle_, &readOp_, &readGot_, FALSE);
    readState_ = ReadState::Done;
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    readState_ = ReadState::Pending;
    issued_ = std::chrono::steady_clock::now();
    return true;
  }
  readState_ = ReadState::Idle;
  if (DeviceVanished(error)) gone_.store(true);
  return false;
}

bool WindowsHidDevice::FinishRead() {
  if (GetOverlappedResult(handle_, &readOp_, &readGot_, FALSE)) {
    readState_ = ReadState::Done;
    return true;
  }
  readState_ = ReadState::Idle;
  // Cancelled: the next call issues a read afresh.
  if (GetLastError() == ERROR_OPERATION_ABORTED) return true;
  // A vanished unit fails every read from now on; the caller waits its
  // period between them, so nothing spins.
  gone_.store(true);
  return false;
}

// The outstanding read has waited kReissueAfter: a report that completed
// it meanwhile is kept; else a read issued afresh takes at once a report
// the class driver held back from it.
void WindowsHidDevice::Reissue() {
  DWORD got = 0;
  if (CancelAndSettle(readOp_, got)) {
    readGot_ = got;
    readState_ = ReadState::Done;
    return;
  }
  if (GetLastError() != ERROR_OPERATION_ABORTED) {
    readState_ = ReadState::Idle;
    gone_.store(true);
    return;
  }
  if (StartRead() && readState_ == ReadState::Done)
    trace_.TraceF("\nhid: a report the HID class driver held back from the pending read was taken by a fresh read\n");
}

int WindowsHidDevice::Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
  if (gone_.load() || readOp_.hEvent == nullptr) return -1;
  std::lock_guard lock(readMutex_);
  if (readState_ == ReadState::Idle && !StartRead()) return -1;
  if (readState_ == ReadState::Pending) {
    const DWORD waited = WaitForSingleObject(readOp_.hEvent, static_cast<DWORD>(timeout.count()));
    if (waited == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() - issued_ >= kReissueAfter) Reissue();
    } else if (waited != WAIT_OBJECT_0 || !FinishRead()) {
      return -1;
    }
    if (gone_.load()) return -1;
  }
  if (readState_ != ReadState::Done) return 0;
  const std::size_t length = std::min<std::size_t>(readGot_, into.size());
  std::copy_n(readBuffer_.begin(), length, into.begin());
  // The next read waits before the request it answers goes out. Should the
  // unit refuse it, the next call says so.
  StartRead();
  return static_cast<int>(length);
}

bool WindowsHidDevice::Write(std::span<const std::uint8_t> report) {
  if (gone_.load() || writeOp_.hEvent == nullptr || report.empty()) return false;
  std::lock_guard lock(writeMutex_);
  // The HID class driver takes exactly OutputReportByteLength bytes.
  const std::size_t length = lengths_.output;
  if (report.size() > length) return false;
  std::fill(std::copy(report.begin(), report.end(), writeBuffer_.begin()), writeBuffer_.begin() + length, 0);
  DWORD sent = 0;
  if (!WriteFile(handle_, writeBuffer_.data(), static_cast<DWORD>(length), nullptr, &writeOp_)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      if (DeviceVanished(error)) gone_.store(true);
      return false;
    }
    if (WaitForSingleObject(writeOp_.hEvent, kWriteWaitMs) == WAIT_TIMEOUT) {
      trace_.TraceF("\nhid: a send of %u bytes did not finish within %lu ms; cancelled\n", static_cast<unsigned>(length),
             static_cast<unsigned long>(kWriteWaitMs));
      DWORD ignored = 0;
      CancelAndSettle(writeOp_, ignored);
      return false;
    }
  }
  if (!GetOverlappedResult(handle_, &writeOp_, &sent, FALSE)) {
    if (DeviceVanished(GetLastError())) gone_.store(true);
    return false;
  }
  return sent == length;
}

}  // namespace tavix
