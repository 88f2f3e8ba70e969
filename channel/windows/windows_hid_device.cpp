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

// What a failed read or write of a unit that has been pulled out reports.
bool DeviceVanished(DWORD error) {
  return error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND || error == ERROR_GEN_FAILURE ||
         error == ERROR_INVALID_HANDLE || error == ERROR_FILE_NOT_FOUND || error == ERROR_DEV_NOT_EXIST;
}

}  // namespace

WindowsHidDevice::WindowsHidDevice(HANDLE handle, ReportLengths lengths, std::unique_ptr<UnitLock> lock)
    : handle_(handle), lengths_(lengths), lock_(std::move(lock)) {
  // Manual-reset events, as overlapped I/O expects; ReadFile and WriteFile
  // reset them when they start.
  readOp_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  writeOp_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WindowsHidDevice::~WindowsHidDevice() {
  // The buffers must outlive any I/O still running on them.
  {
    std::lock_guard lock(readMutex_);
    if (readPending_) CancelAndSettle(readOp_);
  }
  CloseHandle(handle_);
  CloseHandle(readOp_.hEvent);
  CloseHandle(writeOp_.hEvent);
}

void WindowsHidDevice::CancelAndSettle(OVERLAPPED& operation) {
  CancelIoEx(handle_, &operation);
  DWORD ignored = 0;
  GetOverlappedResult(handle_, &operation, &ignored, TRUE);
}

int WindowsHidDevice::TakeRead(std::span<std::uint8_t> into, DWORD got) {
  const std::size_t length = std::min<std::size_t>(got, into.size());
  std::copy_n(readBuffer_.begin(), length, into.begin());
  return static_cast<int>(length);
}

int WindowsHidDevice::Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
  if (gone_.load() || readOp_.hEvent == nullptr) return -1;
  std::lock_guard lock(readMutex_);
  DWORD got = 0;
  if (!readPending_) {
    if (ReadFile(handle_, readBuffer_.data(), lengths_.input, nullptr, &readOp_)) {
      GetOverlappedResult(handle_, &readOp_, &got, FALSE);
      return TakeRead(into, got);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      if (DeviceVanished(error)) gone_.store(true);
      return -1;
    }
    readPending_ = true;
  }
  if (WaitForSingleObject(readOp_.hEvent, static_cast<DWORD>(timeout.count())) == WAIT_TIMEOUT) return 0;
  readPending_ = false;
  if (GetOverlappedResult(handle_, &readOp_, &got, FALSE)) return TakeRead(into, got);
  const DWORD error = GetLastError();
  if (error == ERROR_OPERATION_ABORTED) return 0;
  // A vanished unit fails every read from now on; the caller waits its
  // period between them, so nothing spins.
  gone_.store(true);
  return -1;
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
      TraceF("\nhid: a send of %u bytes did not finish within %lu ms; cancelled\n", static_cast<unsigned>(length),
             static_cast<unsigned long>(kWriteWaitMs));
      CancelAndSettle(writeOp_);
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
