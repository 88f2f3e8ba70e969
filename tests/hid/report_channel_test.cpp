// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "fake_device.h"
#include "ports/window_ops.h"
#include "test_platform.h"

namespace tavix {
namespace {

using namespace std::chrono_literals;
using testing::EchoDevice;
using testing::ThreadCpuSeconds;

class ReportChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { StartReportThreads(); }
  void TearDown() override {
    StopReportThreads();
    DeviceHandle.Replace(nullptr);
  }
};

// Hands a request over as every caller does: preset the answer byte, write
// the request, raise the flag.
void SendMarker(std::uint8_t marker) {
  InputReport.Set(0, 0xFF);
  OutputReport.Set(0, 0x01);
  OutputReport.Set(1, marker);
  SendPending.Raise();
}

bool Answered() { return InputReport.Get(0) == 0x08; }

TEST_F(ReportChannelTest, NewestRequestMadeWithoutDeviceIsSentOnceWhenOneOpens) {
  SendMarker(0x11);
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(SendPending.IsRaised());

  // A newer request written over it before any device opened replaces it:
  // only the newer one goes out.
  OutputReport.Set(1, 0x22);
  SendPending.Raise();
  auto device = std::make_shared<EchoDevice>();
  OpenForChannel(device);

  AnswerWait wait(AnswerWaitKind::Identification);
  ASSERT_EQ(wait.Run(Answered), WaitOutcome::Answered);
  ASSERT_EQ(device->Written().size(), 1u);
  EXPECT_EQ(device->Written()[0].size(), 1024u);
  EXPECT_EQ(device->Written()[0][1], 0x22);
  EXPECT_EQ(InputReport.Get(2), 0x22);  // the echo of the request
  EXPECT_FALSE(SendPending.IsRaised());
}

TEST_F(ReportChannelTest, NoReadIsIssuedWhileSendPendingIsRaised) {
  auto device = std::make_shared<EchoDevice>();
  OpenForChannel(device);
  for (int i = 0; i < 40; ++i) {
    SendMarker(static_cast<std::uint8_t>(i));
    AnswerWait wait(AnswerWaitKind::Identification);
    ASSERT_EQ(wait.Run(Answered), WaitOutcome::Answered);
    ASSERT_EQ(InputReport.Get(2), static_cast<std::uint8_t>(i));
  }
  EXPECT_FALSE(device->readWhilePending);
}

TEST_F(ReportChannelTest, DeviceReplacedMidWaitIsNeverUsedAfterItsRelease) {
  auto silent = std::make_shared<EchoDevice>(/*answers=*/false);
  OpenForChannel(silent);
  SendMarker(0x33);

  std::weak_ptr<EchoDevice> old = silent;
  std::thread replacer([device = std::move(silent)]() mutable {
    std::this_thread::sleep_for(40ms);
    device.reset();
    OpenForChannel(std::make_shared<EchoDevice>());
    SendMarker(0x44);  // the outer wait's request, sent again to the new unit
  });
  AnswerWait wait(AnswerWaitKind::Identification);
  EXPECT_EQ(wait.Run(Answered), WaitOutcome::Answered);
  replacer.join();
  EXPECT_EQ(InputReport.Get(2), 0x44);
  // The reader may still hold the old device for one period; once it lets go
  // the device is destroyed, never read after.
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(old.expired());
}

// Two requests in quick succession, the second raised at any moment of the
// writer's hand-over of the first (a CMD_EXIT raised from a pump while a
// block goes out): the second is always sent, whole and once; the first is
// sent whole or, when already written over, not at all.
TEST_F(ReportChannelTest, RequestRaisedDuringTheHandOverIsSentWholeOnce) {
  auto device = std::make_shared<EchoDevice>(/*answers=*/false);
  OpenForChannel(device);
  std::mt19937 random(8);
  const auto uniform = [](std::uint8_t value) {
    return [value](const std::vector<std::uint8_t>& report) {
      return std::ranges::all_of(report, [value](std::uint8_t b) { return b == value; });
    };
  };
  for (int i = 0; i < 8000; ++i) {
    const auto first = static_cast<std::uint8_t>(2 * i);
    const auto second = static_cast<std::uint8_t>(first + 1);
    OutputReport.Fill(0, kReportBufferSize, first);
    SendPending.Raise();
    // Lands the second request anywhere from before the writer wakes to
    // after its send.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 120);
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    OutputReport.Fill(0, kReportBufferSize, second);
    SendPending.Raise();

    ASSERT_TRUE(device->AwaitWritten(uniform(second), 1s)) << "the second request was lost in round " << i;
    const auto written = device->TakeWritten();
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(uniform(second)(written.back())) << "round " << i;
    for (std::size_t k = 0; k + 1 < written.size(); ++k)
      ASSERT_TRUE(k == 0 && uniform(first)(written[k])) << "round " << i << ": report " << k << " of "
                                                         << written.size() << " is not the first request whole";
  }
}

// A window that counts pumps, to see that a pumping wait keeps the window
// responsive while it waits.
class CountingWindow final : public Window {
 public:
  int pumps = 0;
  // Woken by other events all the time: the wait polls again at once.
  bool busy = false;
  void ShowMessage(std::string_view) override {}
  void ShowLastStatus(std::string_view) override {}
  void SetFieldText(Field, std::string_view) override {}
  void SetControlEnabled(Control, bool) override {}
  void MakeDefaultButton(Control) override {}
  void SetProgressRange(int) override {}
  void SetProgressPos(int) override {}
  void SetPercentText(std::string_view) override {}
  void ErrorBeep() override {}
  void DoneBeep() override {}
  void SetFocus(FocusTarget) override {}
  void ShowFocusCues() override {}
  void SetPercentTabStop(bool) override {}
  void SetPathText(std::string_view) override {}
  std::string PathText() override { return {}; }
  void ShowWarningBox(std::string_view) override {}
  std::optional<std::string> AskFirmwareFile(const FileDialogRequest&) override { return {}; }
  void PumpPendingMessages() override { ++pumps; }
  void PumpWindowMessages() override {}
  void WaitForEvents(std::chrono::steady_clock::time_point deadline) override {
    if (busy) return;
    std::this_thread::sleep_until(std::min(deadline, std::chrono::steady_clock::now() + 5ms));
  }
  void WakeUp() override {}
};

struct TimeoutCase {
  AnswerWaitKind kind;
  double scale;
};

class AnswerWaitTimeoutTest : public ReportChannelTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(AnswerWaitTimeoutTest, EndsAfterExactlyItsRoundsWithoutSpinning) {
  const TimeoutCase c = GetParam();
  SetWaitScale(c.scale);
  CountingWindow window;
  InstallWindow(&window);
  OpenForChannel(std::make_shared<EchoDevice>(/*answers=*/false));
  SendMarker(0x55);

  const auto budget = BudgetOf(c.kind);
  const auto expected = RoundTime(c.kind) * budget.rounds;
  const double cpuBefore = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  AnswerWait wait(c.kind);
  EXPECT_EQ(wait.Run(Answered), WaitOutcome::TimedOut);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double cpu = ThreadCpuSeconds() - cpuBefore;
  InstallWindow(nullptr);

  EXPECT_EQ(wait.RoundsDone(), budget.rounds);
  EXPECT_GE(elapsed, expected);
  EXPECT_LT(elapsed, expected + 150ms);
  EXPECT_LT(cpu, 0.1 * std::chrono::duration<double>(elapsed).count());
  if (budget.pumps) {
    EXPECT_GT(window.pumps, budget.rounds);
  }
  SetWaitScale(1.0);
}

INSTANTIATE_TEST_SUITE_P(EveryWait, AnswerWaitTimeoutTest,
                         ::testing::Values(TimeoutCase{AnswerWaitKind::Identification, 0.2},
                                           TimeoutCase{AnswerWaitKind::FileCheck, 0.05},
                                           TimeoutCase{AnswerWaitKind::UpgradeAnnouncement, 0.01},
                                           TimeoutCase{AnswerWaitKind::StartUpgrade, 0.002},
                                           TimeoutCase{AnswerWaitKind::ImageBlock, 0.02}));

TEST_F(ReportChannelTest, EarlyStopEndsThePumpingWaitAfterThePump) {
  CountingWindow window;
  InstallWindow(&window);
  OpenForChannel(std::make_shared<EchoDevice>(/*answers=*/false));
  SendMarker(0x66);
  AnswerWait wait(AnswerWaitKind::StartUpgrade);
  // The stop condition is set by a handler the pump ran (a Cancel click).
  EXPECT_EQ(wait.Run(Answered, [&] { return window.pumps == 3; }), WaitOutcome::Stopped);
  EXPECT_EQ(window.pumps, 3);
  InstallWindow(nullptr);
}

// A pumping wait polled again and again by other window events while the
// reader stores a long answer acts only on the whole answer: every byte the
// caller reads after the wait is of the report the wait recognised.
TEST_F(ReportChannelTest, PumpingWaitActsOnlyOnAWholeAnswer) {
  CountingWindow window;
  window.busy = true;
  InstallWindow(&window);
  auto device = std::make_shared<EchoDevice>();
  device->inputLength = 1024;
  device->wholeAnswers = true;
  OpenForChannel(device);
  for (int i = 0; i < 3000; ++i) {
    const auto marker = static_cast<std::uint8_t>(i % 255 + 1);
    InputReport.Set(1, 0);
    OutputReport.Set(1, marker);
    SendPending.Raise();
    AnswerWait wait(AnswerWaitKind::FileCheck);
    ASSERT_EQ(wait.Run([marker] { return InputReport.Get(1) == marker; }), WaitOutcome::Answered);
    std::array<std::uint8_t, kReportBufferSize> answer{};
    InputReport.Read(0, answer);
    const auto stale = std::ranges::count_if(answer, [marker](std::uint8_t b) { return b != marker; });
    ASSERT_EQ(stale, 0) << "round " << i << ": the wait acted on a report still being stored";
  }
  InstallWindow(nullptr);
}

TEST(AnswerWaitBudget, RoundTimesFollowThePollCounts) {
  using std::chrono::duration;
  const auto seconds = [](AnswerWaitKind kind) { return duration<double>(RoundTime(kind)).count(); };
  EXPECT_NEAR(seconds(AnswerWaitKind::Identification), 1.0, 0.01);
  EXPECT_NEAR(seconds(AnswerWaitKind::FileCheck), 0.524, 0.001);
  EXPECT_NEAR(seconds(AnswerWaitKind::UpgradeAnnouncement), 0.524, 0.001);
  EXPECT_NEAR(seconds(AnswerWaitKind::StartUpgrade), 8.39, 0.01);
  EXPECT_NEAR(seconds(AnswerWaitKind::ImageBlock), 1.0, 0.01);
}

}  // namespace
}  // namespace tavix
