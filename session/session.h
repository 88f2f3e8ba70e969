// SPDX-License-Identifier: MIT
#pragma once
// The dialog's session: the engine's whole state, its ports (the window it
// reports to, the backend it reaches units through, the length of its
// waits, its trace) and what its thread is doing now. The front end owns it
// for the life of its window (the Qt and Win32 applications, the CLI's unit
// session) and hands it to every handler. What other threads touch is in
// its ReportChannel and its command queue; the rest belongs to the
// session's thread: the engine's own thread beside a window, the main
// thread in the CLI and in tests.
//
// The window's input reaches the session as commands, taken where the
// answer waits of the file check and of the upgrade run pump, so a handler
// can run nested inside one of them. Each handler asks the session's
// activity, in one place (Admits, Defers), whether it may run now, later or
// not at all; the table there is the whole rule.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/event_wake.h"
#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "session/commands.h"
#include "session/reported_window.h"
#include "session/run_outcome.h"
#include "session/session_state.h"

namespace tavix {

// What the session's thread is busy with. Nothing that asks the unit runs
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
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The session's trace; the backend and the channel's devices write to it
  // too. Declared first: it outlives everything that writes to it.
  Tracer trace;
  // The unit's report channel; its threads end with the session.
  ReportChannel channel;
  WindowFlags window;
  ScanState scan;
  UnitState unit;
  FileCheckState file;
  TransferState transfer;
  std::unique_ptr<ImageState> image;

  // Where the session reports: a window that shows nothing until one is
  // given. The window is the session's until it is replaced or the session
  // ends.
  Window& Ui() { return ui_; }
  void SetWindow(Window* window) { ui_.ReportTo(window); }
  // Whether the session last left `control` enabled (the template's state
  // before it said anything).
  bool ControlEnabled(Control control) const { return ui_.Enabled(control); }

  // The backend the scan reaches units through; none: no units.
  HidBackend* Backend() const { return backend_; }
  void SetBackend(HidBackend* backend);
  // Shrinks every answer wait of this session (0.01: a hundredth); 1 by
  // default. Tests and simulated units set it.
  void SetWaitScale(double scale) { waitScale_ = scale > 0 ? scale : 1.0; }
  double WaitScale() const { return waitScale_; }
  // An answer wait of this session: its scale and its pump.
  AnswerWait Wait(AnswerWaitKind kind);

  // Queues a command from the window (any thread) and wakes the session's
  // thread, whether it sleeps between commands or in an answer wait.
  void Post(Command command);
  // The session's pumps: the window's own pump point, then every device
  // event and queued command, each admitted by the table. In the window
  // pump, Tab is not the message filter's.
  void PumpPendingMessages();
  void PumpWindowMessages();
  // Sleeps until a command is posted, a device event waits or `deadline`.
  void WaitForCommands(std::chrono::steady_clock::time_point deadline);

  Activity CurrentActivity() const { return activity_; }
  bool Admits(Handler handler) const { return tavix::Admits(activity_, handler); }
  bool Defers(Handler handler) const { return tavix::Defers(activity_, handler); }
  // Keeps a deferred handler for later; one that waits already is not kept
  // twice (one scan serves every device event of the wait).
  void Defer(Handler handler);
  // The oldest deferred handler, taken off the list.
  std::optional<Handler> TakeDeferred();
  // Esc or the close box: from CMD_EXIT on, for the rest of the session.
  bool Closing() const { return activity_ == Activity::Closing; }
  // From the start request to the result: the transfer owns the unit.
  bool UpgradeInProgress() const { return activity_ == Activity::Transferring; }
  // How the last upgrade run ended; none before the first. A press of
  // "&Upgrade" the session did not admit leaves it as it was.
  std::optional<RunOutcome> LastRunOutcome() const { return lastRunOutcome_; }
  // How the last scan ended, with the identification of the chosen unit;
  // none before the first.
  std::optional<ScanOutcome> LastScanOutcome() const { return scan.outcome; }
  // How the last file check ended; none before the first.
  std::optional<FileCheckOutcome> LastFileCheckOutcome() const { return file.outcome; }

 private:
  class Pump final : public WaitPump {
   public:
    explicit Pump(Session& session) : session_(session) {}
    void PumpPendingMessages() override { session_.PumpPendingMessages(); }

   private:
    Session& session_;
  };
  void TakeCommands(bool inWindowPump);

  friend class ActivityScope;
  friend void BeginClosing(Session& session);
  friend void OnUpgrade(Session& session);
  friend void AnnounceNamedFile(Session& session, const std::string& path);
  Activity activity_ = Activity::Idle;
  std::optional<RunOutcome> lastRunOutcome_;
  std::vector<Handler> deferred_;
  ReportedWindow ui_;
  HidBackend* backend_ = nullptr;
  double waitScale_ = 1.0;
  CommandQueue commands_;
  EventWake wake_;
  Pump pump_{*this};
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
