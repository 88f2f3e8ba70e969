// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <algorithm>

#include "session/dialog_handlers.h"
#include "session/file_check.h"
#include "session/upgrade_result.h"
#include "session/upgrade_run.h"
#include "session/window_start.h"

namespace tavix {

bool Admits(Activity activity, Handler handler) {
  switch (handler) {
    case Handler::TabKey:
      // Only a flag for the next transfer's first block.
      return true;
    case Handler::Close:
    case Handler::CancelUpgrade:
      // Both stop whatever runs; once closing, the unit has been told to
      // leave its upgrade mode and nothing more is said to it or the user.
      return activity != Activity::Closing;
    case Handler::DeviceChange:
    case Handler::BrowseFile:
      // Both ask the unit: inside a file check's wait they wait for its
      // end (Defers); a run owns the unit and its file from its first
      // request to its result.
      return activity == Activity::Idle;
    case Handler::Upgrade:
      // One run at a time, and none inside a check: it would send its
      // requests under the check's wait, which would take a run's answer
      // for its verdict.
      return activity == Activity::Idle;
  }
  return false;
}

bool Defers(Activity activity, Handler handler) {
  return activity == Activity::CheckingFile && (handler == Handler::DeviceChange || handler == Handler::BrowseFile);
}

Session::Session() : image(std::make_unique<ImageState>()) {}

void Session::SetBackend(HidBackend* backend) {
  if (backend) backend->TraceTo(&trace);
  backend_ = backend;
}

AnswerWait Session::Wait(AnswerWaitKind kind) { return AnswerWait(channel, kind, waitScale_, &pump_); }

void Session::Post(Command command) {
  commands_.Push(command);
  // The session's thread sleeps either between commands or in an answer
  // wait: both end.
  channel.InterruptInputWait();
  wake_.Raise();
}

void Session::PumpPendingMessages() {
  ui_.PumpPendingMessages();
  TakeCommands(false);
}

void Session::PumpWindowMessages() {
  ui_.PumpWindowMessages();
  TakeCommands(true);
}

void Session::WaitForCommands(std::chrono::steady_clock::time_point deadline) {
  if (!commands_.Empty()) return;
  HotplugWake hotplug;
  if (backend_) hotplug = {backend_->HotplugFd(), backend_->HotplugWaitHandle()};
  wake_.Wait(deadline, hotplug);
}

void Session::TakeCommands(bool inWindowPump) {
  // Device events first: each is judged by what the session does now, when
  // it is heard (one during a transfer is dropped, not kept for later).
  OnHotplugWake(*this);
  while (const std::optional<Command> command = commands_.Take()) {
    switch (*command) {
      // A button the session disabled after the window queued its press is
      // pressed no more.
      case Command::BrowseFile:
        if (ControlEnabled(Control::BrowseFile)) OnBrowseFile(*this);
        break;
      case Command::Upgrade:
        if (ControlEnabled(Control::Upgrade)) OnUpgrade(*this);
        break;
      case Command::Cancel:
        if (ControlEnabled(Control::Cancel)) OnCancelUpgrade(*this);
        break;
      case Command::Enter: OnOK(*this); break;
      case Command::Close:
        if (OnCancel(*this)) ui_.EndDialog();
        break;
      case Command::Tab:
        // The events the window pump dispatches do not pass the filter.
        if (!inWindowPump) OnTabKeyDown(*this);
        break;
    }
  }
}

void Session::Defer(Handler handler) {
  if (std::find(deferred_.begin(), deferred_.end(), handler) == deferred_.end()) deferred_.push_back(handler);
}

std::optional<Handler> Session::TakeDeferred() {
  if (deferred_.empty()) return std::nullopt;
  const Handler oldest = deferred_.front();
  deferred_.erase(deferred_.begin());
  return oldest;
}

void BeginClosing(Session& session) {
  session.activity_ = Activity::Closing;
  session.deferred_.clear();
}

ActivityScope::ActivityScope(Session& session, Activity activity)
    : session_(session), before_(session.activity_) {
  if (!session_.Closing()) session_.activity_ = activity;
}

ActivityScope::~ActivityScope() {
  if (!session_.Closing()) session_.activity_ = before_;
}

void ActivityScope::Become(Activity activity) {
  if (!session_.Closing()) session_.activity_ = activity;
}

}  // namespace tavix
