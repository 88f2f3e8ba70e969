// SPDX-License-Identifier: MIT
#pragma once
// The window's input as the session takes it: each control's command,
// queued by the window's thread and taken by the session's at its pumps.
#include <deque>
#include <mutex>
#include <optional>

namespace tavix {

enum class Command {
  BrowseFile,  // "&Browse File"
  Upgrade,     // "&Upgrade"
  Cancel,      // "&Cancel"
  Enter,       // Enter: the dialog's OK command
  Close,       // Esc, the close box
  Tab,         // the message filter saw Tab go down
};

// Commands in the order they came; safe from any thread.
class CommandQueue {
 public:
  void Push(Command command) {
    std::lock_guard lock(mutex_);
    queued_.push_back(command);
  }
  std::optional<Command> Take() {
    std::lock_guard lock(mutex_);
    if (queued_.empty()) return std::nullopt;
    const Command oldest = queued_.front();
    queued_.pop_front();
    return oldest;
  }
  bool Empty() const {
    std::lock_guard lock(mutex_);
    return queued_.empty();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Command> queued_;
};

}  // namespace tavix
