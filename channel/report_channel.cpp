// SPDX-License-Identifier: MIT
#include "channel/report_channel.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>


namespace tavix {

namespace {

// The threads' period: a read waits this long for a report before it is
// replaced by a fresh one; a device that failed is not read again sooner.
constexpr auto kPeriod = std::chrono::milliseconds(25);

std::size_t Clamp(std::uint16_t length) { return std::min<std::size_t>(length, kReportBufferSize); }

}  // namespace

ReportChannel::~ReportChannel() { StopThreads(); }

void ReportChannel::WakeThreads() {
  { std::lock_guard lock(threadMutex_); }
  threadWake_.notify_all();
}

// Sleeps until `ready` holds or a stop is requested; with `period`, at most
// one period. Every change the threads wait for (SendPending, the device, a
// stop) wakes them, so an idle channel costs no processor time. Returns false
// when the thread must stop.
template <typename Ready>
bool ReportChannel::Await(Ready ready, bool period) {
  std::unique_lock lock(threadMutex_);
  const auto done = [&] { return stopRequested_ || ready(); };
  if (period)
    threadWake_.wait_for(lock, kPeriod, done);
  else
    threadWake_.wait(lock, done);
  return !stopRequested_;
}

bool ReportChannel::StopRequested() const {
  std::lock_guard lock(threadMutex_);
  return stopRequested_;
}

void ReportChannel::StoreInputReport(std::span<const std::uint8_t> report) {
  InputReport.Write(0, report);
  {
    std::lock_guard lock(arrivalMutex_);
    StoredReport& slot = kept_[arrivals_ % kKeptReports];
    slot.length = std::min(report.size(), slot.bytes.size());
    std::copy_n(report.begin(), slot.length, slot.bytes.begin());
    ++arrivals_;
  }
  arrivalWake_.notify_all();
}

// ReportReaderThread: reads one report at a time into InputReport, never
// starting a read while a request waits to be sent (so the answer bytes the
// UI thread preset are not overwritten by a read issued after the request).
void ReportChannel::ReaderThread() {
  std::array<std::uint8_t, kReportBufferSize> report{};
  while (!StopRequested()) {
    if (SendPending.IsRaised()) {
      if (!Await([this] { return !SendPending.IsRaised(); })) return;
      continue;
    }
    std::shared_ptr<HidDevice> device = DeviceHandle.Get();
    if (!device) {
      if (!Await([this] { return !DeviceHandle.IsNone(); })) return;
      continue;
    }
    const std::size_t length = Clamp(DeviceCaps.InputReportByteLength.load());
    const int got = device->Read(std::span(report.data(), length), kPeriod);
    // A report read from a device a scan has replaced meanwhile is not the
    // new one's: the system hands every report to each open handle of a
    // unit, so the new handle gets its own copy.
    if (got > 0 && !DeviceHandle.Holds(device)) continue;
    if (got > 0) {
      StoreInputReport(std::span(report.data(), std::min<std::size_t>(got, length)));
    } else if (got < 0) {
      // A failed or vanished device: the wait's timeout reports it; do not
      // spin on it meanwhile.
      if (!Await([] { return false; }, /*period=*/true)) return;
    }
  }
}

// ReportWriterThread: sends OutputReport whenever SendPending is raised and a
// device is open. The send takes its own copy of the bytes before the
// request counts as taken, since the UI thread may write the next request
// from then on. The copy is sent only if it is the raised request whole:
// OutputReport was not edited after the raise nor during the copy. A request
// raised meanwhile is copied afresh; one still being written is waited for
// until it is raised.
void ReportChannel::WriterThread() {
  std::array<std::uint8_t, kReportBufferSize> request{};
  for (;;) {
    if (!Await([this] { return SendPending.IsRaised() && !DeviceHandle.IsNone(); })) return;
    const SendPendingFlag::RaisedRequest raised = SendPending.Latest();
    const auto unedited = [this, &raised] { return static_cast<std::uint32_t>(OutputReport.Edits()) == raised.edits; };
    if (!unedited()) {
      // The UI thread writes over the raised request: the one it writes now
      // replaces it when raised.
      if (!Await([this, &raised] { return SendPending.Latest().number != raised.number; })) return;
      continue;
    }
    std::shared_ptr<HidDevice> device = DeviceHandle.Get();
    if (!device) continue;
    const std::size_t length = Clamp(DeviceCaps.OutputReportByteLength.load());
    OutputReport.Read(0, std::span(request.data(), length));
    if (!unedited() || !SendPending.Take(raised.number)) continue;
    // A report stored from here on may be this request's answer; none
    // stored before can be.
    NoteFence(raised.number);
    device->Write(std::span(request.data(), length));
  }
}

std::uint8_t ReportBuffer::Get(std::size_t index) const {
  return std::atomic_ref<std::uint8_t>(bytes_[index]).load(std::memory_order_acquire);
}

namespace {

void StoreByte(std::uint8_t& byte, std::uint8_t value) {
  std::atomic_ref<std::uint8_t>(byte).store(value, std::memory_order_release);
}

}  // namespace

// Each edit counts before its bytes change: a reader that sees a changed
// byte (acquire) then sees the changed count too.
void ReportBuffer::Set(std::size_t index, std::uint8_t value) {
  edits_.fetch_add(1, std::memory_order_acq_rel);
  StoreByte(bytes_[index], value);
}

void ReportBuffer::Fill(std::size_t from, std::size_t count, std::uint8_t value) {
  edits_.fetch_add(1, std::memory_order_acq_rel);
  for (std::size_t i = from; i < from + count && i < kReportBufferSize; ++i) StoreByte(bytes_[i], value);
}

void ReportBuffer::Write(std::size_t offset, std::span<const std::uint8_t> bytes) {
  edits_.fetch_add(1, std::memory_order_acq_rel);
  for (std::size_t i = 0; i < bytes.size() && offset + i < kReportBufferSize; ++i)
    StoreByte(bytes_[offset + i], bytes[i]);
}

std::uint64_t ReportBuffer::Edits() const { return edits_.load(std::memory_order_acquire); }

void ReportBuffer::Read(std::size_t offset, std::span<std::uint8_t> into) const {
  for (std::size_t i = 0; i < into.size() && offset + i < kReportBufferSize; ++i) into[i] = Get(offset + i);
}

RequestNumber SendPendingFlag::Raise() {
  // The number and the edit count change as one, so the writer never pairs
  // one request's number with another's count.
  const auto edits = static_cast<std::uint32_t>(channel_.OutputReport.Edits());
  std::uint64_t packed = raised_.load(std::memory_order_acquire);
  std::uint64_t next = 0;
  do {
    next = (std::uint64_t{Unpack(packed).number + 1u} << 32) | edits;
  } while (!raised_.compare_exchange_weak(packed, next, std::memory_order_acq_rel));
  channel_.WakeThreads();
  return Unpack(next).number;
}

bool SendPendingFlag::IsRaised() const { return Latest().number != taken_.load(std::memory_order_acquire); }

void SendPendingFlag::Clear() { Take(Latest().number); }

SendPendingFlag::RaisedRequest SendPendingFlag::Unpack(std::uint64_t packed) {
  return {static_cast<std::uint32_t>(packed >> 32), static_cast<std::uint32_t>(packed)};
}

SendPendingFlag::RaisedRequest SendPendingFlag::Latest() const {
  return Unpack(raised_.load(std::memory_order_acquire));
}

bool SendPendingFlag::Take(std::uint32_t number) {
  if (Latest().number != number) return false;
  // Only the writer takes while the threads run, so a store suffices: a
  // later raise leaves the flag raised until its own Take.
  taken_.store(number, std::memory_order_release);
  channel_.WakeThreads();
  return true;
}

std::shared_ptr<HidDevice> DeviceSlot::Get() const {
  std::lock_guard lock(mutex_);
  return device_;
}

bool DeviceSlot::Holds(const std::shared_ptr<HidDevice>& device) const {
  std::lock_guard lock(mutex_);
  return device_ == device;
}

bool DeviceSlot::IsNone() const {
  std::lock_guard lock(mutex_);
  return device_ == nullptr;
}

void DeviceSlot::Replace(std::shared_ptr<HidDevice> device) {
  std::shared_ptr<HidDevice> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(device_, std::move(device));
  }
  channel_.WakeThreads();
  // `old` is released here, or later by a thread still using it.
}

// Starts one report thread. A thread that cannot be made adds its warning
// text, with the system's error code, to `failures`; start-up goes on
// without it: every answer wait then ends by its time-out.
void ReportChannel::StartOne(std::thread& thread, void (ReportChannel::*body)(), const char* boxFormat,
                             std::vector<std::string>& failures) {
  if (thread.joinable()) return;
  std::function<void()> run = [this, body] { (this->*body)(); };
  try {
    thread = threadStarter_ ? threadStarter_(std::move(run)) : std::thread(std::move(run));
  } catch (const std::system_error& error) {
    char text[64];
    std::snprintf(text, sizeof text, boxFormat, error.code().value());
    failures.emplace_back(text);
  }
}

void ReportChannel::Open(std::shared_ptr<HidDevice> device) {
  const ReportLengths lengths = device->Lengths();
  DeviceCaps.InputReportByteLength.store(lengths.input);
  DeviceCaps.OutputReportByteLength.store(lengths.output);
  DeviceHandle.Replace(std::move(device));
}

void ReportChannel::Close() {
  StopThreads();
  DeviceHandle.Replace(nullptr);
}

std::vector<std::string> ReportChannel::StartThreads() {
  {
    std::lock_guard lock(threadMutex_);
    stopRequested_ = false;
  }
  std::vector<std::string> failures;
  StartOne(readerThread_, &ReportChannel::ReaderThread, "Error occured when creating Read thread (%d)\n", failures);
  StartOne(writerThread_, &ReportChannel::WriterThread, "Error occured when creating Write thread (%d)\n", failures);
  return failures;
}

void ReportChannel::StopThreads() {
  {
    std::lock_guard lock(threadMutex_);
    stopRequested_ = true;
  }
  threadWake_.notify_all();
  if (readerThread_.joinable()) readerThread_.join();
  if (writerThread_.joinable()) writerThread_.join();
}

std::uint64_t ReportChannel::InputReportCount() const {
  std::lock_guard lock(arrivalMutex_);
  return arrivals_;
}

bool ReportChannel::ReportAt(std::uint64_t number, StoredReport& into) const {
  std::lock_guard lock(arrivalMutex_);
  if (number >= arrivals_ || arrivals_ - number > kKeptReports) return false;
  into = kept_[number % kKeptReports];
  return true;
}

void ReportChannel::NoteFence(RequestNumber request) {
  std::lock_guard lock(arrivalMutex_);
  fences_[request % kKeptFences] = {request, arrivals_, true};
}

std::optional<std::uint64_t> ReportChannel::FenceOf(RequestNumber request) const {
  std::lock_guard lock(arrivalMutex_);
  const Fence& fence = fences_[request % kKeptFences];
  if (!fence.noted || fence.request != request) return std::nullopt;
  return fence.reportsBefore;
}

void ReportChannel::Claim(std::uint64_t upTo) {
  std::lock_guard lock(arrivalMutex_);
  claimed_ = std::max(claimed_, std::min(upTo, arrivals_));
}

std::uint64_t ReportChannel::Claimed() const {
  std::lock_guard lock(arrivalMutex_);
  return claimed_;
}

std::uint64_t ReportChannel::UnclaimedReports() const {
  std::lock_guard lock(arrivalMutex_);
  return arrivals_ - claimed_;
}

bool ReportChannel::WaitForInputReport(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(arrivalMutex_);
  arrivalWake_.wait_until(lock, deadline, [&] { return arrivals_ != seen || interrupted_; });
  return std::exchange(interrupted_, false);
}

void ReportChannel::InterruptInputWait() {
  {
    std::lock_guard lock(arrivalMutex_);
    interrupted_ = true;
  }
  arrivalWake_.notify_all();
}

}  // namespace tavix
