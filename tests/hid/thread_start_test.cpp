// SPDX-License-Identifier: MIT
// The report threads' start: a system that cannot make a thread gets the
// warning box's text with its error code, and start-up goes on without the
// thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "channel/report_channel.h"
#include "fake_device.h"
#include "test_platform.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

TEST(ReportThreadStart, AThreadThatCannotBeMadeIsToldAndStartUpGoesOn) {
  ReportChannel channel;
  channel.SetThreadStarter(
      [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
  auto device = std::make_shared<EchoDevice>(channel);
  channel.Open(device);

  const int threadsBefore = ThreadCount();
  ASSERT_GT(threadsBefore, 0);
  // The texts go back to the caller, which shows them once its window is
  // there (the dialog tests show the box through the real start-up).
  std::vector<std::string> failures;
  EXPECT_NO_THROW(failures = channel.StartThreads());
  EXPECT_EQ(failures, (std::vector<std::string>{"Error occured when creating Read thread (11)\n",
                                                "Error occured when creating Write thread (11)\n"}));

  // No thread was made by any other means either, so no writer exists that
  // could send: a request stays pending and the open device gets nothing.
  EXPECT_EQ(ThreadCount(), threadsBefore);
  channel.InputReport.Set(0, 0xFF);
  channel.OutputReport.Set(0, 0x01);
  channel.OutputReport.Set(1, 0x5A);
  channel.SendPending.Raise();
  EXPECT_TRUE(channel.SendPending.IsRaised());
  EXPECT_TRUE(device->Written().empty());
  EXPECT_EQ(device->reads, 0);

  // Once threads can be made, the same request goes out: the device would
  // have shown a send.
  channel.SetThreadStarter(nullptr);
  EXPECT_TRUE(channel.StartThreads().empty());
  EXPECT_TRUE(device->AwaitWritten([](const std::vector<std::uint8_t>& report) { return report[1] == 0x5A; }, 30s));

  channel.Close();
  channel.SendPending.Clear();

}

}  // namespace
}  // namespace tavix::testing
