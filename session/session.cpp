// SPDX-License-Identifier: MIT
#include "session/session.h"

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
      // A scan or another file inside a file check's wait is the window's
      // ordinary life (the outer check then keeps its answer to itself); a
      // run owns the unit and its file from its first request to its
      // result.
      return activity == Activity::Idle || activity == Activity::CheckingFile;
    case Handler::Upgrade:
      // One run at a time, and none inside a check: it would send its
      // requests under the check's wait, which would take a run's answer
      // for its verdict.
      return activity == Activity::Idle;
  }
  return false;
}

void BeginClosing(Session& session) { session.activity_ = Activity::Closing; }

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
