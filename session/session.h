// SPDX-License-Identifier: MIT
#pragma once
// The dialog's session: the engine's whole state and what the window's
// thread is doing now, owned by the front end for the life of its window
// (the Qt and Win32 application objects, the CLI's unit session) and handed
// to every handler. What another thread touches is in its ReportChannel;
// the rest belongs to the window's thread.
//
// The answer waits of the file check and of the upgrade run dispatch window
// events, so a handler can run nested inside one of them. Each handler asks
// the session's activity, in one place (Admits, Defers), whether it may run
// now, later or not at all; the table there is the whole rule.
#include <memory>
#include <optional>
#include <vector>

#include "channel/report_channel.h"
#include "session/run_outcome.h"
#include "session/session_state.h"

namespace tavix {

// What the window's thread is busy with. Nothing that asks the unit runs
// inside another request's wait: two outstanding requests could not tell
// their answers apart.
enum class Activity {
  Idle,
  CheckingFile,  // a file check, from its start to the unit's verdict
  Announcing,    // an upgrade run, from the Upgrade press to CMD_START_UPGRADE
  Transferring,  // the start request, the blocks and the result stage
  Closing,       // Esc or the close box: CMD_EXIT handed over; nothing follows
};

// The handlers that can be reached while an answer wait dispatches events.
enum class Handler {
  DeviceChange,   // a HID interface arrived or left
  Upgrade,        // "&Upgrade", or Enter
  CancelUpgrade,  // "&Cancel"
  BrowseFile,     // "&Browse File"
  Close,          // Esc, the close box
  TabKey,         // the message filter saw Tab
};

// Whether `handler` may run while the session is `activity`.
bool Admits(Activity activity, Handler handler);
// Whether `handler`, arriving while the session is `activity`, is to run
// once the activity's wait has ended (a scan or a Browse during a file
// check).
bool Defers(Activity activity, Handler handler);

class Session {
 public:
  Session() : image(std::make_unique<ImageState>()) {}

  // The unit's report channel; its threads end with the session.
  ReportChannel channel;
  WindowFlags window;
  ScanState scan;
  UnitState unit;
  FileCheckState file;
  TransferState transfer;
  std::unique_ptr<ImageState> image;

  Activity CurrentActivity() const { return activity_; }
  bool Admits(Handler handler) const { return tavix::Admits(activity_, handler); }
  bool Defers(Handler handler) const { return tavix::Defers(activity_, handler); }
  // Keeps a deferred handler for later; one that waits already is not kept
  // twice (one scan serves every device event of the wait).
  void Defer(Handler handler);
  // The oldest deferred handler, taken off the list.
  std::optional<Handler> TakeDeferred();
  bool Closing() const { return activity_ == Activity::Closing; }
  // How the last upgrade run ended; none before the first. A press of
  // "&Upgrade" the session did not admit leaves it as it was.
  std::optional<RunOutcome> LastRunOutcome() const { return lastRunOutcome_; }
  // How the last scan ended, with the identification of the chosen unit;
  // none before the first.
  std::optional<ScanOutcome> LastScanOutcome() const { return scan.outcome; }
  // How the last file check ended; none before the first.
  std::optional<FileCheckOutcome> LastFileCheckOutcome() const { return file.outcome; }

 private:
  friend class ActivityScope;
  friend void BeginClosing(Session& session);
  friend void OnUpgrade(Session& session);
  friend void AnnounceNamedFile(Session& session, const std::string& path);
  Activity activity_ = Activity::Idle;
  std::optional<RunOutcome> lastRunOutcome_;
  std::vector<Handler> deferred_;
};

// The session is closing from now on, whatever it was doing: every handler
// but the Tab filter is dropped and every answer wait ends at its next poll.
void BeginClosing(Session& session);

// Holds an activity for its scope, then returns to the one before it,
// unless the session began closing meanwhile: closing is never undone.
class ActivityScope {
 public:
  ActivityScope(Session& session, Activity activity);
  ~ActivityScope();
  ActivityScope(const ActivityScope&) = delete;
  ActivityScope& operator=(const ActivityScope&) = delete;

  // Moves the held activity on (announcing, then transferring).
  void Become(Activity activity);

 private:
  Session& session_;
  Activity before_;
};

}  // namespace tavix
