// SPDX-License-Identifier: MIT
#pragma once
// The answer wait: after a request is handed over, poll the channel's
// InputReport until the answer shows, counting the polls in rounds. Polls are not spun: between two
// polls the wait blocks until an input report arrives, something waits to
// be dispatched (InterruptInputWait) or the current round's time is up. Each kind of wait
// keeps its rounds, pumping and early stops; the time of a round is derived
// from its poll count and a stated cost per poll.
//
// A wait tests the reports stored after its request's send one by one, in
// arrival order, from the first one no earlier wait looked at: never only
// the latest, so a stray report that follows the answer at once cannot
// replace it. The unit answers each request once and in order; the waits
// of an upgrade run hold it to that (strict waits).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "channel/report_channel.h"

namespace tavix {

enum class AnswerWaitKind {
  Identification,       // CMD_IDENTIFY then CMD_READ_VERSIONS, one budget
  FileCheck,            // CMD_VALIDATE_FILE from the file checks
  UpgradeAnnouncement,  // CMD_VALIDATE_FILE from the Upgrade action
  StartUpgrade,         // CMD_START_UPGRADE
  ImageBlock,           // each IMAGE_BLOCK
};

struct AnswerWaitBudget {
  std::uint32_t pollsPerRound;
  int rounds;
  bool pumps;            // PumpPendingMessages after every poll
  bool countBeforeStop;  // the round count is checked before the early stops
  // Every report from the end of the previous wait on must be this
  // request's answer: one stored before its send, or one after it that is
  // not its answer, ends the wait out of step. A wait that is not strict
  // passes such reports over.
  bool strict;
};

// A bare poll (one memory test) and a pumped poll (a test plus one pass over
// the window's queue) cost about this much; a round lasts its polls times
// the cost: identification 1 s, file check 0.52 s, announcement 0.52 s, start
// 8.4 s, block 1 s.
inline constexpr double kBarePollSeconds = 3.725e-9;
inline constexpr double kPumpedPollSeconds = 0.5e-6;

AnswerWaitBudget BudgetOf(AnswerWaitKind kind);
// The time of one round, scaled by `waitScale` (0.01: a hundredth; tests
// and simulated units shrink their session's waits through it).
std::chrono::nanoseconds RoundTime(AnswerWaitKind kind, double waitScale = 1.0);

// Where a wait dispatches what came for its session meanwhile (the
// session's commands): after every poll in a pumping wait, and in the
// others only when InterruptInputWait asked for it.
class WaitPump {
 public:
  virtual ~WaitPump() = default;
  virtual void PumpPendingMessages() = 0;
};

enum class WaitOutcome {
  Answered,
  TimedOut,
  Stopped,
  OutOfStep,  // a strict wait met a report that is not its request's answer
};

class AnswerWait {
 public:
  // Tests one stored report: is it the answer?
  using AnswerTest = std::function<bool(std::span<const std::uint8_t> report)>;

  // `pump` may be null: nothing is dispatched.
  AnswerWait(ReportChannel& channel, AnswerWaitKind kind, double waitScale, WaitPump* pump);

  // Polls until a report stored after the send of `request` passes
  // `answered`. Ends with TimedOut when the last round has passed, with
  // Stopped when `stopEarly` (may be empty) holds. Calling Run again on the
  // same object continues the same poll budget (the two waits of one
  // identification share one). However it ends, the reports it looked at
  // are claimed.
  WaitOutcome Run(RequestNumber request, const AnswerTest& answered, const std::function<bool()>& stopEarly = {});

  // The report that passed the test, once Run has answered.
  std::span<const std::uint8_t> Answer() const { return answer_.Bytes(); }
  // Reports this wait looked at that were not its answer: ones that came
  // before its request's send and after the previous wait, and ones after
  // the send that failed the test.
  std::uint64_t PassedOver() const { return passedOver_; }
  int RoundsDone() const { return roundsDone_; }

 private:
  // Tests the reports that came since the last poll; an outcome when the
  // wait is decided.
  std::optional<WaitOutcome> Examine(RequestNumber request, const AnswerTest& answered);
  // Looks at report `next_`: false when it is not the answer.
  bool Look(const AnswerTest& answered);

  void Pump() {
    if (pump_) pump_->PumpPendingMessages();
  }

  ReportChannel& channel_;
  WaitPump* pump_;
  AnswerWaitKind kind_;
  AnswerWaitBudget budget_;
  std::chrono::nanoseconds roundTime_;
  bool started_ = false;
  int roundsDone_ = 0;
  std::chrono::steady_clock::time_point roundEnd_{};
  std::uint64_t next_ = 0;  // the number of the next report to look at
  std::uint64_t passedOver_ = 0;
  StoredReport answer_;
};

}  // namespace tavix
