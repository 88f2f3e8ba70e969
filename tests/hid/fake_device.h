#pragma once
// A device for channel tests: answers every output report with an input
// report that echoes it, and records what the channel did to it.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/report_channel.h"
#include "open_for_channel.h"

namespace tavix::testing {

class EchoDevice final : public HidDevice {
 public:
  explicit EchoDevice(bool answers = true) : answers_(answers) {}
  ~EchoDevice() override { closed = true; }

  ReportLengths Lengths() const override { return {64, 1024}; }

  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    if (closed) usedAfterClose = true;
    if (SendPending.IsRaised()) readWhilePending = true;
    ++reads;
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return 0;
    std::vector<std::uint8_t> report = std::move(queue_.front());
    queue_.pop_front();
    const std::size_t n = std::min(report.size(), into.size());
    std::copy_n(report.begin(), n, into.begin());
    return static_cast<int>(n);
  }

  bool Write(std::span<const std::uint8_t> report) override {
    if (closed) usedAfterClose = true;
    std::lock_guard lock(mutex_);
    written.emplace_back(report.begin(), report.end());
    if (answers_) {
      // Answer: report id 0x08, then the first 63 bytes of the request.
      std::vector<std::uint8_t> answer(64, 0);
      answer[0] = 0x08;
      std::copy_n(report.begin(), std::min<std::size_t>(63, report.size()), answer.begin() + 1);
      queue_.push_back(std::move(answer));
      wake_.notify_all();
    }
    return true;
  }

  std::vector<std::vector<std::uint8_t>> Written() {
    std::lock_guard lock(mutex_);
    return written;
  }

  std::atomic<bool> closed{false};
  std::atomic<bool> usedAfterClose{false};
  std::atomic<bool> readWhilePending{false};
  std::atomic<int> reads{0};

 private:
  bool answers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> written;
};

}  // namespace tavix::testing
