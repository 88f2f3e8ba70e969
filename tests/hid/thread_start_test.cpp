// SPDX-License-Identifier: MIT
// The report threads' start: a system that cannot make a thread gets the
// warning box with its error code, and start-up goes on without the thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

#include "fake_device.h"
#include "hid/report_channel.h"
#include "recording_window.h"
#include "test_platform.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

TEST(ReportThreadStart, AThreadThatCannotBeMadeIsToldAndStartUpGoesOn) {
  RecordingWindow window;
  InstallWindow(&window);
  SetThreadStarter([](void (*)()) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
  auto device = std::make_shared<EchoDevice>();
  OpenForChannel(device);

  const int threadsBefore = ThreadCount();
  ASSERT_GT(threadsBefore, 0);
  EXPECT_NO_THROW(StartReportThreads());
  EXPECT_EQ(window.warnings, (std::vector<std::string>{"Error occured when creating Read thread (11)\n",
                                                        "Error occured when creating Write thread (11)\n"}));

  // No thread was made by any other means either, so no writer exists that
  // could send: a request stays pending and the open device gets nothing.
  EXPECT_EQ(ThreadCount(), threadsBefore);
  InputReport.Set(0, 0xFF);
  OutputReport.Set(0, 0x01);
  OutputReport.Set(1, 0x5A);
  SendPending.Raise();
  EXPECT_TRUE(SendPending.IsRaised());
  EXPECT_TRUE(device->Written().empty());
  EXPECT_EQ(device->reads, 0);

  // Once threads can be made, the same request goes out: the device would
  // have shown a send.
  SetThreadStarter(nullptr);
  StartReportThreads();
  EXPECT_TRUE(device->AwaitWritten([](const std::vector<std::uint8_t>& report) { return report[1] == 0x5A; }, 30s));

  StopReportThreads();
  DeviceHandle.Replace(nullptr);
  SendPending.Clear();
  InstallWindow(nullptr);
}

}  // namespace
}  // namespace tavix::testing
