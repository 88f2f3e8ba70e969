// SPDX-License-Identifier: MIT
// Fuzzes the identity and answer decoders, and the identification that
// turns the identity reports into the unit's record: a device in the process
// answers CMD_IDENTIFY with the input's first 64 bytes and CMD_READ_VERSIONS
// with the next 64, through the real report channel.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "recording_window.h"
#include "session/identification.h"
#include "session/session.h"

namespace {

using namespace tavix;
using Report = std::array<std::uint8_t, 64>;

class IdentityDevice final : public HidDevice {
 public:
  ReportLengths Lengths() const override { return {64, 64}; }

  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return 0;
    const std::size_t n = std::min(into.size(), queue_.front().size());
    std::copy_n(queue_.front().begin(), n, into.begin());
    queue_.pop_front();
    return static_cast<int>(n);
  }

  bool Write(std::span<const std::uint8_t> request) override {
    std::lock_guard lock(mutex_);
    const bool identify = request[0] == COMMAND_REPORT_ID && request[1] == CMD_IDENTIFY;
    queue_.push_back(identify ? identity_ : versions_);
    wake_.notify_all();
    return true;
  }

  // Both answers carry the identity report id, so every wait ends at once.
  void SetAnswers(std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    identity_ = Slice(data, 0);
    versions_ = Slice(data, 64);
  }

 private:
  static Report Slice(std::span<const std::uint8_t> data, std::size_t from) {
    Report report{};
    for (std::size_t i = 0; i < report.size() && from + i < data.size(); ++i) report[i] = data[from + i];
    report[0] = IDENTITY_REPORT_ID;
    return report;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Report> queue_;
  Report identity_{};
  Report versions_{};
};

// One session for the whole run, its unit opened and its threads started
// once: each input is one identification of that unit.
Session& FuzzSession() {
  static Session session;
  return session;
}

// The window of the whole run. It records every operation; only the input
// under way is kept, so that a run of any length keeps its memory flat.
testing::RecordingWindow& FuzzWindow() {
  static testing::RecordingWindow window;
  return window;
}

void ForgetEarlierInputs(testing::RecordingWindow& window) {
  window.log.clear();
  window.beeps.clear();
  window.warnings.clear();
  window.fileDialogs.clear();
}

std::shared_ptr<IdentityDevice> OpenedDevice() {
  static const auto device = [] {
    auto opened = std::make_shared<IdentityDevice>();
    FuzzSession().SetWindow(&FuzzWindow());
    FuzzSession().SetWaitScale(0.05);  // a lost answer costs 50 ms, not a second
    FuzzSession().channel.Open(opened);
    FuzzSession().channel.StartThreads();
    return opened;
  }();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> report(data, size);
  (void)DecodeIdentityFirstForm(report);
  (void)DecodeIdentitySecondForm(report);
  (void)DecodeAnswerReport(report);

  OpenedDevice()->SetAnswers(report);
  ForgetEarlierInputs(FuzzWindow());
  IdentifyDevice(FuzzSession());
  return 0;
}
