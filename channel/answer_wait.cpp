// SPDX-License-Identifier: MIT
#include "channel/answer_wait.h"

#include "channel/report_channel.h"
#include "ports/window_ops.h"

namespace tavix {
namespace {

// Read when an AnswerWait is constructed, so a new scale leaves existing waits unchanged.
double waitScale = 1.0;

}  // namespace

AnswerWaitBudget BudgetOf(AnswerWaitKind kind) {
  switch (kind) {
    case AnswerWaitKind::Identification: return {0x0FFFFFFF, 1, false, false};
    case AnswerWaitKind::FileCheck: return {0x000FFFFF, 20, true, false};
    case AnswerWaitKind::UpgradeAnnouncement: return {0x000FFFFF, 100, true, false};
    case AnswerWaitKind::StartUpgrade: return {0x00FFFFFF, 22, true, false};
    case AnswerWaitKind::ImageBlock: return {0x0FFFFFFF, 10, false, true};
  }
  // A value outside the enum gets no rounds: its wait tests once, then times out.
  return {0, 0, false, false};
}

// For FileCheck, 1,048,575 polls at 0.5 µs give about 0.52 s a round, so its 20 rounds last about
// 10.5 s.
std::chrono::nanoseconds RoundTime(AnswerWaitKind kind) {
  const AnswerWaitBudget budget = BudgetOf(kind);
  const double perPoll = budget.pumps ? kPumpedPollSeconds : kBarePollSeconds;
  const double seconds = budget.pollsPerRound * perPoll * waitScale;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

void SetWaitScale(double scale) { waitScale = scale > 0 ? scale : 1.0; }
double WaitScale() { return waitScale; }

AnswerWait::AnswerWait(const ReportChannel& channel, AnswerWaitKind kind)
    : channel_(channel), kind_(kind), budget_(BudgetOf(kind)), roundTime_(RoundTime(kind)) {}

WaitOutcome AnswerWait::Run(const std::function<bool()>& answered, const std::function<bool()>& stopEarly) {
  // The clock starts at the first Run, not at construction; later calls keep the deadline and the
  // rounds already used.
  if (!started_) {
    started_ = true;
    roundEnd_ = std::chrono::steady_clock::now() + roundTime_;
  }
  for (;;) {
    // Taken before the test, so a report landing after the test is not yet counted in `seen` when
    // the wait below uses it.
    const std::uint64_t seen = channel_.InputReportCount();
    // The test sees one whole input report: an answer is acted on only when
    // every byte of it has arrived.
    if (channel_.InputReport.ReadWhole(answered)) return WaitOutcome::Answered;
    if (budget_.pumps) PumpPendingMessages();
    if (!budget_.countBeforeStop && stopEarly && stopEarly()) return WaitOutcome::Stopped;
    if (std::chrono::steady_clock::now() >= roundEnd_) {
      if (++roundsDone_ >= budget_.rounds) return WaitOutcome::TimedOut;
      // Advances from the old deadline, not from now, so lateness does not stretch the budget.
      // After a long stall, rounds are counted one per pass, with the answer tested between them.
      roundEnd_ += roundTime_;
    }
    // For ImageBlock, a last round ending together with a stop gives TimedOut; the other kinds
    // give Stopped.
    if (budget_.countBeforeStop && stopEarly && stopEarly()) return WaitOutcome::Stopped;
    if (budget_.pumps)
      CurrentWindow().WaitForEvents(roundEnd_);
    else if (channel_.WaitForInputReport(seen, roundEnd_))
      PumpPendingMessages();  // the front end asked to be heard (InterruptInputWait)
  }
}

}  // namespace tavix
