// SPDX-License-Identifier: MIT
#pragma once
// The session's own thread beside a window: it runs the window's first
// steps (the first scan included), then takes the window's commands and the
// device events as they come, until the session closes (Esc, the close box)
// or the window stops it. The window's thread only shows and takes input,
// so it answers the keyboard and the screen reader while the unit is slow.
#include <atomic>
#include <functional>
#include <thread>

namespace tavix {

class Session;

class EngineThread {
 public:
  explicit EngineThread(Session& session) : session_(session) {}
  // Stops the thread.
  ~EngineThread();
  EngineThread(const EngineThread&) = delete;
  EngineThread& operator=(const EngineThread&) = delete;

  // Starts the thread on `firstSteps`.
  void Start(std::function<void()> firstSteps);
  // From the window's thread when the window goes: a session that is not
  // closing yet closes as Esc would close it (the unit is told), then the
  // thread ends. Returns once it has.
  void Stop();
  bool Running() const { return thread_.joinable(); }

 private:
  void Run(const std::function<void()>& firstSteps);

  Session& session_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  // Set on the session's thread once it has seen the session close.
  std::atomic<bool> closed_{false};
};

}  // namespace tavix
