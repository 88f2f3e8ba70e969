// SPDX-License-Identifier: MIT
#include "session/session.h"

#include <algorithm>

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
