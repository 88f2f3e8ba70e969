// SPDX-License-Identifier: MIT
// The report threads' start: a system that cannot make a thread gets the
// warning box with its error code, and start-up goes on without the thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

#include "channel/report_channel.h"
#include "recording_window.h"

namespace tavix::testing {
namespace {

TEST(ReportThreadStart, AThreadThatCannotBeMadeIsToldAndStartUpGoesOn) {
  RecordingWindow window;
  InstallWindow(&window);
  SetThreadStarter([](void (*)()) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });

  // The texts go back to the caller, which shows them once its window is
  // there (the dialog tests show the box through the real start-up).
  std::vector<std::string> failures;
  EXPECT_NO_THROW(failures = StartReportThreads());
  EXPECT_EQ(failures, (std::vector<std::string>{"Error occured when creating Read thread (11)\n",
                                                "Error occured when creating Write thread (11)\n"}));
  EXPECT_TRUE(window.warnings.empty());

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
