// SPDX-License-Identifier: MIT
// The session on its own thread beside a window's thread, as both windows
// run it: the user's presses reach it as commands, its window operations
// and questions come back queued to the window's thread, and the close
// ends both. The window's thread here is a plain thread running queued
// calls, so that the same run is checked under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "session/engine_thread.h"
#include "session/queued_window.h"
#include "session/session.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

// A window's thread: runs the calls queued to it, in order, until stopped.
class WindowThread {
 public:
  WindowThread() : thread_([this] { Run(); }) {}
  ~WindowThread() { Stop(); }

  void Post(std::function<void()> call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    ready_.notify_one();
  }
  void Stop() {
    Post({});
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> call;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !calls_.empty(); });
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      if (!call) return;
      call();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> calls_;
  std::thread thread_;
};

// The recording window, told when the session sends it away.
class ClosingWindow : public RecordingWindow {
 public:
  void EndDialog() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    endedWake_.notify_all();
  }
  bool WaitUntilEnded(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return endedWake_.wait_for(lock, limit, [this] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable endedWake_;
  bool ended_ = false;
};

using EngineThreadTest = UpgradeFixture;

// A user who reads the window: Browse, the file chosen in the dialog, then
// "&Upgrade" once the window asks for it, then Esc once the result is in.
TEST_F(EngineThreadTest, AUserDrivesAWholeUpgradeFromTheWindowsThread) {
  Connect();
  const fs::path file = Select(FileOf(HeaderForm::Header128, 20 * 1008, 10 * 1008));
  session.file.selectedPath.clear();

  ClosingWindow shown;
  shown.fileDialogAnswer = file.string();
  WindowThread windowThread;
  QueuedWindow queued(shown, [&](std::function<void()> call) { windowThread.Post(std::move(call)); });
  shown.onLog = [&](const std::string& line) {
    if (line.rfind("ShowMessage: Do you want to upgrade the device? If yes", 0) == 0) session.Post(Command::Upgrade);
    if (line.rfind("ShowLastStatus: ", 0) == 0) session.Post(Command::Close);
  };
  session.SetWindow(&queued);
  {
    EngineThread engine(session);
    engine.Start([&] { session.Post(Command::BrowseFile); });
    // The close has ended the session's thread by then: Stop only joins it.
    ASSERT_TRUE(shown.WaitUntilEnded(std::chrono::seconds(60)));
  }
  windowThread.Stop();
  queued.Close();
  session.SetWindow(nullptr);

  EXPECT_EQ(shown.fileDialogs.size(), 1u);
  EXPECT_EQ(shown.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::Success);
  EXPECT_EQ(Unit().blocks, 31u);
  EXPECT_TRUE(session.Closing());
}

// The window goes while the session waits for its answer to a question:
// the question is released and the session closes as Esc closes it.
TEST_F(EngineThreadTest, AWindowThatGoesReleasesAQuestionItLeftUnanswered) {
  Connect();
  ClosingWindow shown;
  std::mutex asked;
  std::condition_variable askedWake;
  bool questionAsked = false;
  QueuedWindow queued(shown, [&](std::function<void()>) {
    // The window's thread is gone: nothing queued to it runs.
    std::lock_guard lock(asked);
    questionAsked = true;
    askedWake.notify_all();
  });
  session.SetWindow(&queued);
  EngineThread engine(session);
  engine.Start([&] { session.Post(Command::BrowseFile); });
  {
    std::unique_lock lock(asked);
    askedWake.wait(lock, [&] { return questionAsked; });
  }
  queued.Close();
  engine.Stop();
  session.SetWindow(nullptr);
  EXPECT_TRUE(session.Closing());
  EXPECT_EQ(session.LastFileCheckOutcome(), std::nullopt);
}

}  // namespace
}  // namespace tavix::testing
