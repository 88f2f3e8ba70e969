// SPDX-License-Identifier: MIT
#pragma once
// A device for channel tests: answers every output report with an input
// report that echoes it (or, with `wholeAnswers`, with an input report as
// long as it can be whose every byte is the request's byte 1), and records
// what the channel did to it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "channel/hid_backend.h"
#include "channel/report_channel.h"

namespace tavix::testing {

class EchoDevice final : public HidDevice {
 public:
  // `channel` is the one the device is opened into: its reads tell whether
  // a request was pending.
  explicit EchoDevice(const ReportChannel& channel, bool answers = true) : channel_(channel), answers_(answers) {}
  ~EchoDevice() override { closed = true; }

  ReportLengths Lengths() const override { return {inputLength, 1024}; }

  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    if (closed) usedAfterClose = true;
    // The reader looks at the flag between two reads: a request raised
    // since the last read (of any device) ended may be pending when this
    // read begins; one raised before had to be sent before any read.
    if (channel_.SendPending.IsRaised() && channel_.SendPending.Latest().number <= raisedBeforeLastRead_)
      readWhilePending = true;
    ++reads;
    const int got = Receive(into, timeout);
    raisedBeforeLastRead_ = channel_.SendPending.Latest().number;
    return got;
  }

  bool Write(std::span<const std::uint8_t> report) override {
    if (closed) usedAfterClose = true;
    std::unique_lock lock(mutex_);
    ++writesHeld_;
    wake_.notify_all();
    wake_.wait(lock, [&] { return !holdWrites_; });
    --writesHeld_;
    written.emplace_back(report.begin(), report.end());
    if (answers_) {
      std::vector<std::uint8_t> answer(inputLength, 0);
      if (wholeAnswers) {
        std::fill(answer.begin(), answer.end(), report[1]);
      } else {
        // Report id 0x08, then the first 63 bytes of the request.
        answer[0] = 0x08;
        std::copy_n(report.begin(), std::min<std::size_t>(63, report.size()), answer.begin() + 1);
      }
      queue_.push_back(std::move(answer));
    }
    wake_.notify_all();
    return true;
  }

  // While held, a write does not return (nor answer): the writer stays in
  // it, as in a slow send.
  void HoldWrites(bool hold) {
    {
      std::lock_guard lock(mutex_);
      holdWrites_ = hold;
    }
    wake_.notify_all();
  }

  // Waits until a write is held; false after `timeout`.
  bool AwaitHeldWrite(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [&] { return holdWrites_ && writesHeld_ > 0; });
  }

  std::vector<std::vector<std::uint8_t>> Written() {
    std::lock_guard lock(mutex_);
    return written;
  }

  // Waits until a written report satisfies `sent`; false after `timeout`.
  template <typename Sent>
  bool AwaitWritten(Sent sent, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, timeout, [&] { return std::ranges::any_of(written, sent); });
  }

  std::vector<std::vector<std::uint8_t>> TakeWritten() {
    std::lock_guard lock(mutex_);
    return std::exchange(written, {});
  }

  std::uint16_t inputLength = 64;
  bool wholeAnswers = false;

  std::atomic<bool> closed{false};
  std::atomic<bool> usedAfterClose{false};
  std::atomic<bool> readWhilePending{false};
  std::atomic<int> reads{0};

 private:
  int Receive(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return 0;
    std::vector<std::uint8_t> report = std::move(queue_.front());
    queue_.pop_front();
    const std::size_t n = std::min(report.size(), into.size());
    std::copy_n(report.begin(), n, into.begin());
    return static_cast<int>(n);
  }

  const ReportChannel& channel_;
  bool answers_;
  // The last raise made before the last read ended; one reader reads every
  // device in turn.
  inline static std::atomic<std::uint32_t> raisedBeforeLastRead_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool holdWrites_ = false;
  int writesHeld_ = 0;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::vector<std::uint8_t>> written;
};

// A handle on `device` for the channel whose release closes the device, as
// dropping the last handle on a real device closes its descriptor, while
// the test's own pointer keeps the object alive: a use after the release
// then shows in `usedAfterClose` instead of touching freed memory.
inline std::shared_ptr<HidDevice> ClosingHandle(const std::shared_ptr<EchoDevice>& device) {
  return std::shared_ptr<HidDevice>(device.get(), [](HidDevice* released) {
    static_cast<EchoDevice*>(released)->closed = true;
  });
}

}  // namespace tavix::testing
