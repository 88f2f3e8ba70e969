// SPDX-License-Identifier: MIT
#pragma once
// The answer wait: after a request is handed over, poll the channel's
// InputReport until the answer shows, counting the polls in rounds. Polls are not spun: between two
// polls the wait blocks until an input report arrives, a window event waits
// (pumping waits only) or the current round's time is up. Each kind of wait
// keeps its rounds, pumping and early stops; the time of a round is derived
// from its poll count and a stated cost per poll.
#include <chrono>
#include <cstdint>
#include <functional>

namespace tavix {

class ReportChannel;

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
};

// A bare poll (one memory test) and a pumped poll (a test plus one pass over
// the window's queue) cost about this much; a round lasts its polls times
// the cost: identification 1 s, file check 0.52 s, announcement 0.52 s, start
// 8.4 s, block 1 s.
inline constexpr double kBarePollSeconds = 3.725e-9;
inline constexpr double kPumpedPollSeconds = 0.5e-6;

AnswerWaitBudget BudgetOf(AnswerWaitKind kind);
// The time of one round, scaled by the wait scale.
std::chrono::nanoseconds RoundTime(AnswerWaitKind kind);

// Shrinks every answer wait (0.01: a hundredth). Tests only; 1 by default.
void SetWaitScale(double scale);
double WaitScale();

enum class WaitOutcome { Answered, TimedOut, Stopped };

class AnswerWait {
 public:
  AnswerWait(const ReportChannel& channel, AnswerWaitKind kind);

  // Polls until `answered` holds. Ends with TimedOut when the last round has
  // passed, with Stopped when `stopEarly` (may be empty) holds. Calling Run
  // again on the same object continues the same poll budget (the two waits
  // of one identification share one).
  WaitOutcome Run(const std::function<bool()>& answered, const std::function<bool()>& stopEarly = {});

  int RoundsDone() const { return roundsDone_; }

 private:
  const ReportChannel& channel_;
  AnswerWaitKind kind_;
  AnswerWaitBudget budget_;
  std::chrono::nanoseconds roundTime_;
  bool started_ = false;
  int roundsDone_ = 0;
  std::chrono::steady_clock::time_point roundEnd_{};
};

}  // namespace tavix
