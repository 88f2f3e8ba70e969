// SPDX-License-Identifier: MIT
// The report threads' start: a system that cannot make a thread gets the
// warning box with its error code, and start-up goes on without the thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "hid/report_channel.h"
#include "recording_window.h"

namespace tavix::testing {
namespace {

TEST(ReportThreadStart, AThreadThatCannotBeMadeIsToldAndStartUpGoesOn) {
  RecordingWindow window;
  InstallWindow(&window);
  SetThreadStarter([](void (*)()) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });

  EXPECT_NO_THROW(StartReportThreads());
  EXPECT_EQ(window.warnings, (std::vector<std::string>{"Error occured when creating Read thread (11)\n",
                                                        "Error occured when creating Write thread (11)\n"}));

  // Without threads a request stays pending: nothing crashes, nothing is sent.
  SendPending.Raise();
  EXPECT_TRUE(SendPending.IsRaised());

  SetThreadStarter(nullptr);
  StopReportThreads();
  SendPending.Clear();
  InstallWindow(nullptr);
}

}  // namespace
}  // namespace tavix::testing
