// SPDX-License-Identifier: MIT
#pragma once
// The guard against a second copy of the utility: a lock named
// "VELMORA_UI_RUNNING" that the first copy holds for the life of its process
// (an flock on a file of that name, which the kernel releases when the
// process ends), and the second copy's search for a window captioned "dur2".
#include <filesystem>
#include <string>
#include <string_view>

namespace tavix {

inline constexpr std::string_view kInstanceLockName = "VELMORA_UI_RUNNING";
// The demo's own guard: it runs on a simulated unit and must not keep the
// utility itself from starting, nor the utility the demo.
inline constexpr std::string_view kDemoInstanceLockName = "VELMORA_UI_RUNNING_DEMO";
inline constexpr std::string_view kOtherInstanceCaption = "dur2";

// The lock file: in $XDG_RUNTIME_DIR (the user's own), or in /tmp with the
// user id appended when there is no runtime directory.
std::filesystem::path InstanceLockPath(std::string_view name);

class InstanceLock {
 public:
  enum class State {
    Held,           // this process holds the lock: the first copy
    HeldElsewhere,  // another process holds it: a second copy
    Unavailable,    // the lock file cannot be made; treated as a first copy
  };

  // Tries the lock once, without waiting.
  static InstanceLock Take(std::string_view name);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  State Result() const { return state_; }
  // Gives the lock up (a second copy closes its handle at once).
  void Release();

 private:
  InstanceLock(int fd, State state) : fd_(fd), state_(state) {}
  int fd_ = -1;
  State state_ = State::Unavailable;
};

// Looks for a top-level X11 window whose caption equals `caption` without
// regard to case; restores the first one found to its normal state and gives
// it the focus. False when none was found or there is no X11 display.
bool RestoreWindowCaptioned(std::string_view caption);

}  // namespace tavix
