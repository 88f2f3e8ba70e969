// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <future>
#include <random>
#include <thread>
#include <utility>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "fake_device.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "test_platform.h"

namespace tavix {
namespace {

using namespace std::chrono_literals;
using testing::ClosingHandle;
using testing::EchoDevice;
using testing::ThreadCpuSeconds;

// Counts the pumps of a wait, to see that a pumping wait keeps its
// session's commands flowing while it waits.
class CountingPump final : public WaitPump {
 public:
  int pumps = 0;
  // Other events come all the time: each pump asks the wait to poll again
  // at once.
  ReportChannel* busy = nullptr;
  void PumpPendingMessages() override {
    ++pumps;
    if (busy) busy->InterruptInputWait();
  }
};

class ReportChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { channel.StartThreads(); }

  // Every wait lasts twenty times its length: one that should be answered
  // is, however slowly a loaded machine runs the threads. A wait meant to
  // run out sets its own scale.
  double scale = 20;
  CountingPump pump;

  // Hands a request over as every caller does: preset the answer byte,
  // write the request, raise the flag.
  RequestNumber SendMarker(std::uint8_t marker) {
    channel.InputReport.Set(0, 0xFF);
    channel.OutputReport.Set(0, 0x01);
    channel.OutputReport.Set(1, marker);
    return channel.SendPending.Raise();
  }

  // The echo device's answer: report id 0x08, then the request.
  static bool Answered(ReportBytes report) { return !report.empty() && report[0] == 0x08; }
  static AnswerWait::AnswerTest IsAnswered() { return Answered; }
  // The echo of the request with `marker` in its byte 1.
  static AnswerWait::AnswerTest EchoOf(std::uint8_t marker) {
    return [marker](ReportBytes report) { return Answered(report) && report.size() > 2 && report[2] == marker; };
  }

  ReportChannel channel;
};

// Whether `holds` comes true within a deadline no load reaches.
template <typename Holds>
bool Eventually(Holds holds) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(ReportChannelTest, NewestRequestMadeWithoutDeviceIsSentOnceWhenOneOpens) {
  SendMarker(0x11);
  // A newer request written over it before any device opened replaces it:
  // only the newer one goes out.
  channel.OutputReport.Set(1, 0x22);
  const RequestNumber newer = channel.SendPending.Raise();
  auto device = std::make_shared<EchoDevice>(channel);
  channel.Open(device);

  AnswerWait wait(channel, AnswerWaitKind::Identification, scale, &pump);
  ASSERT_EQ(wait.Run(newer, IsAnswered()), WaitOutcome::Answered);
  ASSERT_EQ(device->Written().size(), 1u);
  EXPECT_EQ(device->Written()[0].size(), 1024u);
  EXPECT_EQ(device->Written()[0][1], 0x22);
  EXPECT_EQ(channel.InputReport.Get(2), 0x22);  // the echo of the request
  EXPECT_FALSE(channel.SendPending.IsRaised());
}

TEST_F(ReportChannelTest, NoReadIsIssuedWhileSendPendingIsRaised) {
  auto device = std::make_shared<EchoDevice>(channel);
  channel.Open(device);
  for (int i = 0; i < 40; ++i) {
    const RequestNumber request = SendMarker(static_cast<std::uint8_t>(i));
    AnswerWait wait(channel, AnswerWaitKind::Identification, scale, &pump);
    ASSERT_EQ(wait.Run(request, IsAnswered()), WaitOutcome::Answered);
    ASSERT_EQ(wait.Answer()[2], static_cast<std::uint8_t>(i));
  }
  EXPECT_FALSE(device->readWhilePending);

  // A request raised while the writer is still in the send of the one
  // before stays pending for as long as that send lasts. A reader that
  // ignored the flag would go on reading meanwhile, a read every period:
  // ten of its periods show it.
  device->HoldWrites(true);
  SendMarker(0xA0);
  ASSERT_TRUE(device->AwaitHeldWrite(20s));
  const RequestNumber last = SendMarker(0xA1);
  std::this_thread::sleep_for(250ms);
  EXPECT_FALSE(device->readWhilePending);

  device->HoldWrites(false);
  AnswerWait wait(channel, AnswerWaitKind::Identification, scale, &pump);
  ASSERT_EQ(wait.Run(last, EchoOf(0xA1)), WaitOutcome::Answered);
  EXPECT_FALSE(device->readWhilePending);
}

TEST_F(ReportChannelTest, DeviceReplacedMidWaitIsNeverUsedAfterItsRelease) {
  const auto silent = std::make_shared<EchoDevice>(channel, /*answers=*/false);
  channel.Open(ClosingHandle(silent));
  const RequestNumber first = SendMarker(0x33);

  std::promise<void> waiting;
  std::thread replacer([this, &silent, running = waiting.get_future()] {
    // Once the wait polls, the silent device has the request and the reader
    // reads it, a scan replaces the device and the request goes again to the
    // new unit.
    running.wait();
    silent->AwaitWritten([](const std::vector<std::uint8_t>& report) { return report[1] == 0x33; }, 20s);
    Eventually([&] { return silent->reads > 0; });
    channel.Open(std::make_shared<EchoDevice>(channel));
    SendMarker(0x44);
  });
  // The wait for the first request takes the new unit's answer to the
  // request sent again: it came after the first one's send.
  waiting.set_value();
  AnswerWait wait(channel, AnswerWaitKind::Identification, scale, &pump);
  EXPECT_EQ(wait.Run(first, IsAnswered()), WaitOutcome::Answered);
  replacer.join();
  EXPECT_EQ(wait.Answer()[2], 0x44);
  EXPECT_EQ(silent->Written().size(), 1u);

  // The reader may still hold the old device for one period; then it lets
  // go and the device is closed. Once the threads have stopped, no use of
  // it can follow.
  EXPECT_TRUE(Eventually([&] { return silent->closed.load(); }));
  channel.StopThreads();
  EXPECT_GT(silent->reads, 0);
  EXPECT_FALSE(silent->usedAfterClose);
}

// Two requests in quick succession, the second raised at any moment of the
// writer's hand-over of the first (a CMD_EXIT raised from a pump while a
// block goes out): the second is always sent, whole and once; the first is
// sent whole or, when already written over, not at all.
TEST_F(ReportChannelTest, RequestRaisedDuringTheHandOverIsSentWholeOnce) {
  auto device = std::make_shared<EchoDevice>(channel, /*answers=*/false);
  channel.Open(device);
  std::mt19937 random(8);
  const auto uniform = [](std::uint8_t value) {
    return [value](const std::vector<std::uint8_t>& report) {
      return std::ranges::all_of(report, [value](std::uint8_t b) { return b == value; });
    };
  };
  for (int i = 0; i < 8000; ++i) {
    const auto first = static_cast<std::uint8_t>(2 * i);
    const auto second = static_cast<std::uint8_t>(first + 1);
    channel.OutputReport.Fill(0, kReportBufferSize, first);
    channel.SendPending.Raise();
    // Lands the second request anywhere from before the writer wakes to
    // after its send.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 120);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    channel.OutputReport.Fill(0, kReportBufferSize, second);
    channel.SendPending.Raise();

    ASSERT_TRUE(device->AwaitWritten(uniform(second), 20s)) << "the second request was lost in round " << i;
    const auto written = device->TakeWritten();
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(uniform(second)(written.back())) << "round " << i;
    for (std::size_t k = 0; k + 1 < written.size(); ++k)
      ASSERT_TRUE(k == 0 && uniform(first)(written[k])) << "round " << i << ": report " << k << " of "
                                                         << written.size() << " is not the first request whole";
  }
}

// Each wait's rounds and round time, worked out by hand from its poll count
// and the cost of a poll (3.725 ns bare, 0.5 us pumped): identification
// 0x0FFFFFFF bare polls in 1 round, about 1 s in all; file check 0x000FFFFF
// pumped polls (0.524 s) in 20 rounds; the upgrade announcement the same in
// 100 rounds; the start 0x00FFFFFF pumped polls (8.39 s) in 22 rounds; each
// image block 0x0FFFFFFF bare polls (1 s) in 10 rounds. `scale` shrinks
// the wait for the timed run to well under a second.
struct WaitFigures {
  const char* name;
  AnswerWaitKind kind;
  int rounds;
  double roundSeconds;
  bool pumps;
  double scale;
};

const WaitFigures kWaitFigures[] = {
    {"Identification", AnswerWaitKind::Identification, 1, 1.0, false, 0.2},
    {"FileCheck", AnswerWaitKind::FileCheck, 20, 0.524, true, 0.05},
    {"UpgradeAnnouncement", AnswerWaitKind::UpgradeAnnouncement, 100, 0.524, true, 0.01},
    {"StartUpgrade", AnswerWaitKind::StartUpgrade, 22, 8.39, true, 0.002},
    {"ImageBlock", AnswerWaitKind::ImageBlock, 10, 1.0, false, 0.02},
};

void PrintTo(const WaitFigures& w, std::ostream* out) { *out << w.name; }

// Rounding in the hand-worked figures: well under one per cent.
constexpr double kFigureTolerance = 0.005;

TEST(AnswerWaitBudget, RoundTimesFollowThePollCounts) {
  for (const WaitFigures& w : kWaitFigures) {
    SCOPED_TRACE(w.name);
    const double seconds = std::chrono::duration<double>(RoundTime(w.kind)).count();
    EXPECT_NEAR(seconds, w.roundSeconds, w.roundSeconds * kFigureTolerance);
  }
}

class AnswerWaitTimeoutTest : public ReportChannelTest, public ::testing::WithParamInterface<WaitFigures> {};

TEST_P(AnswerWaitTimeoutTest, EndsAfterExactlyItsRoundsWithoutSpinning) {
  const WaitFigures w = GetParam();
  scale = w.scale;
  channel.Open(std::make_shared<EchoDevice>(channel, /*answers=*/false));
  const RequestNumber request = SendMarker(0x55);

  const auto expected = std::chrono::duration<double>(w.rounds * w.roundSeconds * w.scale * (1 - kFigureTolerance));
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  AnswerWait wait(channel, w.kind, scale, &pump);
  EXPECT_EQ(wait.Run(request, IsAnswered()), WaitOutcome::TimedOut);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double cpu = ThreadCpuSeconds() - cpuBefore;

  EXPECT_EQ(wait.RoundsDone(), w.rounds);
  EXPECT_GE(elapsed, expected);
  // Blocked between polls: a load that stretches the wait adds no
  // processor time to it.
  EXPECT_LT(cpu, 0.1 * std::chrono::duration<double>(elapsed).count());
  if (w.pumps) {
    EXPECT_GT(pump.pumps, w.rounds);
  } else {
    EXPECT_EQ(pump.pumps, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWait, AnswerWaitTimeoutTest, ::testing::ValuesIn(kWaitFigures),
                         [](const ::testing::TestParamInfo<WaitFigures>& info) { return info.param.name; });

TEST_F(ReportChannelTest, EarlyStopEndsThePumpingWaitAfterThePump) {
  // Commands come all the time: the wait pumps again and again.
  pump.busy = &channel;
  channel.Open(std::make_shared<EchoDevice>(channel, /*answers=*/false));
  const RequestNumber request = SendMarker(0x66);
  AnswerWait wait(channel, AnswerWaitKind::StartUpgrade, scale, &pump);
  // The stop condition is set by a handler the pump ran (a Cancel click).
  EXPECT_EQ(wait.Run(request, IsAnswered(), [&] { return pump.pumps == 3; }), WaitOutcome::Stopped);
  EXPECT_EQ(pump.pumps, 3);
}

// A pumping wait polled again and again by other window events while the
// reader stores a long answer acts only on the whole answer: every byte of
// the answer it hands over is of the report it recognised.
TEST_F(ReportChannelTest, PumpingWaitActsOnlyOnAWholeAnswer) {
  pump.busy = &channel;
  auto device = std::make_shared<EchoDevice>(channel);
  device->inputLength = 1024;
  device->wholeAnswers = true;
  channel.Open(device);
  for (int i = 0; i < 3000; ++i) {
    const auto marker = static_cast<std::uint8_t>(i % 255 + 1);
    channel.OutputReport.Set(1, marker);
    const RequestNumber request = channel.SendPending.Raise();
    AnswerWait wait(channel, AnswerWaitKind::FileCheck, scale, &pump);
    ASSERT_EQ(wait.Run(request, [marker](ReportBytes report) { return report[1] == marker; }), WaitOutcome::Answered);
    ASSERT_EQ(wait.Answer().size(), 1024u);
    const auto stale = std::ranges::count_if(wait.Answer(), [marker](std::uint8_t b) { return b != marker; });
    ASSERT_EQ(stale, 0) << "round " << i << ": the wait acted on a report still being stored";
  }
}

using Script = std::vector<std::vector<std::vector<std::uint8_t>>>;

// A unit whose answers a test writes: each request takes the next entry of
// `script` (the reports it answers with, in order; none past the end), and
// Inject stores a report the unit sends of its own accord.
class ScriptedDevice final : public HidDevice {
 public:
  explicit ScriptedDevice(Script script) : script_(std::move(script)) {}
  ReportLengths Lengths() const override { return {64, 64}; }
  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, timeout, [&] { return !queue_.empty(); })) return 0;
    const std::vector<std::uint8_t> report = std::move(queue_.front());
    queue_.pop_front();
    std::copy(report.begin(), report.end(), into.begin());
    return static_cast<int>(report.size());
  }
  bool Write(std::span<const std::uint8_t>) override {
    std::lock_guard lock(mutex_);
    if (written_ < script_.size())
      for (auto& report : script_[written_]) queue_.push_back(Sized(report));
    ++written_;
    wake_.notify_all();
    return true;
  }
  void Inject(std::vector<std::uint8_t> report) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Sized(std::move(report)));
    wake_.notify_all();
  }

 private:
  static std::vector<std::uint8_t> Sized(std::vector<std::uint8_t> report) {
    report.resize(64, 0);
    return report;
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  Script script_;
  std::size_t written_ = 0;
  std::deque<std::vector<std::uint8_t>> queue_;
};

// The answers a unit sends carry no request identity, so the channel
// decides by order: a report stored before a request's send is never its
// answer; after it, the reports are tested one by one in arrival order;
// a strict wait (the upgrade run's) takes any report that is not its
// answer as the exchange out of step.
TEST_F(ReportChannelTest, AnswersAreTakenInOrderAfterTheSend) {
  const std::vector<std::uint8_t> accept = {0x01, 0x01, 0x11};
  const std::vector<std::uint8_t> reject = {0x01, 0x01, 0x00};
  const std::vector<std::uint8_t> block7 = {0x01, 0x01, 0x07};
  struct Case {
    const char* name;
    AnswerWaitKind kind;
    std::vector<std::vector<std::uint8_t>> before;  // sent by the unit before the request
    std::vector<std::vector<std::uint8_t>> answer;  // the reports it answers the request with
    AnswerWait::AnswerTest test;
    WaitOutcome outcome;
    std::uint8_t answerByte2;      // of the answer the wait hands over
    std::uint64_t passedOver;
    std::uint64_t unclaimedAfter;  // reports no wait looked at, once it ended
  };
  const AnswerWait::AnswerTest validate = [](ReportBytes r) { return IsValidateAnswer(r); };
  const AnswerWait::AnswerTest seven = [](ReportBytes r) { return IsBlockAnswer(r, 7); };
  const Case cases[] = {
      {"a late accept before the send is not the verdict", AnswerWaitKind::FileCheck, {accept}, {reject}, validate,
       WaitOutcome::Answered, 0x00, 1, 0},
      {"a stray right behind the answer does not replace it", AnswerWaitKind::FileCheck, {}, {reject, accept},
       validate, WaitOutcome::Answered, 0x00, 0, 1},
      {"a report before the send puts a run out of step", AnswerWaitKind::UpgradeAnnouncement, {accept}, {reject},
       validate, WaitOutcome::OutOfStep, 0, 1, 1},
      {"a block's answer with another number puts a run out of step", AnswerWaitKind::ImageBlock, {}, {accept, block7},
       seven, WaitOutcome::OutOfStep, 0, 1, 1},
      {"the block's own answer", AnswerWaitKind::ImageBlock, {}, {block7}, seven, WaitOutcome::Answered, 0x07, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportChannel fresh;
    fresh.StartThreads();
    auto device = std::make_shared<ScriptedDevice>(Script{c.answer});
    fresh.Open(device);
    for (const auto& report : c.before) device->Inject(report);
    ASSERT_TRUE(Eventually([&] { return fresh.InputReportCount() == c.before.size(); }));

    fresh.OutputReport.Set(1, 0x03);
    const RequestNumber request = fresh.SendPending.Raise();
    // The wait begins once the request is out, so that only its fence
    // tells the report before it from the answer.
    ASSERT_TRUE(Eventually([&] { return fresh.FenceOf(request).has_value(); }));
    AnswerWait wait(fresh, c.kind, scale, &pump);
    ASSERT_EQ(wait.Run(request, c.test), c.outcome);
    if (c.outcome == WaitOutcome::Answered) EXPECT_EQ(wait.Answer()[2], c.answerByte2);
    EXPECT_EQ(wait.PassedOver(), c.passedOver);
    ASSERT_TRUE(Eventually([&] { return fresh.InputReportCount() == c.before.size() + c.answer.size(); }));
    EXPECT_EQ(fresh.UnclaimedReports(), c.unclaimedAfter);
  }
}

// A wait that times out claims what it looked at; its late answer stays
// unclaimed, so the next request can tell the exchange is out of step
// before it goes out.
TEST_F(ReportChannelTest, ALateAnswerAfterATimeOutShowsAsUnclaimed) {
  scale = 0.05;
  auto device = std::make_shared<ScriptedDevice>(Script{});
  channel.Open(device);
  const RequestNumber request = SendMarker(0x01);
  AnswerWait wait(channel, AnswerWaitKind::Identification, scale, &pump);
  ASSERT_EQ(wait.Run(request, IsAnswered()), WaitOutcome::TimedOut);
  EXPECT_EQ(channel.UnclaimedReports(), 0u);
  device->Inject({0x08, 'S', 'N'});
  ASSERT_TRUE(Eventually([&] { return channel.UnclaimedReports() == 1; }));
}

}  // namespace
}  // namespace tavix
