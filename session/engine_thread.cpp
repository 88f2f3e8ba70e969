// SPDX-License-Identifier: MIT
#include "session/engine_thread.h"

#include <chrono>

#include "session/session.h"

namespace tavix {

EngineThread::~EngineThread() { Stop(); }

void EngineThread::Start(std::function<void()> firstSteps) {
  thread_ = std::thread([this, firstSteps = std::move(firstSteps)] { Run(firstSteps); });
}

void EngineThread::Run(const std::function<void()>& firstSteps) {
  if (firstSteps) firstSteps();
  // Nothing is waited for but the next command or device event: the wait
  // has no period of its own.
  constexpr auto kLongSleep = std::chrono::hours(1);
  while (!session_.Closing()) {
    session_.PumpPendingMessages();
    if (session_.Closing() || stopping_.load()) break;
    session_.WaitForCommands(std::chrono::steady_clock::now() + kLongSleep);
  }
  closed_.store(session_.Closing());
}

void EngineThread::Stop() {
  if (!thread_.joinable()) return;
  stopping_.store(true);
  // Whatever the session is doing ends as the close ends it; a session
  // that has closed already takes the command no more.
  session_.Post(Command::Close);
  thread_.join();
}

}  // namespace tavix
