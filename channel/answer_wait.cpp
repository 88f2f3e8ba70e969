// SPDX-License-Identifier: MIT
#include "channel/answer_wait.h"

namespace tavix {

AnswerWaitBudget BudgetOf(AnswerWaitKind kind) {
  switch (kind) {
    // The identification passes over everything before the IDENTITY report,
    // the one answer that can be told from every other.
    case AnswerWaitKind::Identification: return {0x0FFFFFFF, 1, false, false, false};
    case AnswerWaitKind::FileCheck: return {0x000FFFFF, 20, true, false, false};
    // From the announcement to the last block, a report that answers no
    // request means the unit and the run are out of step: nothing more may
    // be sent on its word.
    case AnswerWaitKind::UpgradeAnnouncement: return {0x000FFFFF, 100, true, false, true};
    case AnswerWaitKind::StartUpgrade: return {0x00FFFFFF, 22, true, false, true};
    case AnswerWaitKind::ImageBlock: return {0x0FFFFFFF, 10, false, true, true};
  }
  return {0, 0, false, false, false};
}

std::chrono::nanoseconds RoundTime(AnswerWaitKind kind, double waitScale) {
  const AnswerWaitBudget budget = BudgetOf(kind);
  const double perPoll = budget.pumps ? kPumpedPollSeconds : kBarePollSeconds;
  const double seconds = budget.pollsPerRound * perPoll * (waitScale > 0 ? waitScale : 1.0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

AnswerWait::AnswerWait(ReportChannel& channel, AnswerWaitKind kind, double waitScale, WaitPump* pump)
    : channel_(channel),
      pump_(pump),
      kind_(kind),
      budget_(BudgetOf(kind)),
      roundTime_(RoundTime(kind, waitScale)) {}

bool AnswerWait::Look(const AnswerTest& answered) {
  StoredReport report;
  // A report no longer kept (more came than the channel keeps) is passed
  // over unseen.
  const bool kept = channel_.ReportAt(next_++, report);
  if (kept && answered(report.Bytes())) {
    answer_ = report;
    return true;
  }
  ++passedOver_;
  return false;
}

std::optional<WaitOutcome> AnswerWait::Examine(RequestNumber request, const AnswerTest& answered) {
  const std::uint64_t stored = channel_.InputReportCount();
  // Until the request has been sent, every report is one that came before
  // its send.
  const std::optional<std::uint64_t> fence = channel_.FenceOf(request);
  const std::uint64_t beforeSend = std::min(fence.value_or(stored), stored);
  while (next_ < beforeSend) {
    ++next_;
    ++passedOver_;
    if (budget_.strict) return WaitOutcome::OutOfStep;
  }
  if (!fence) return std::nullopt;
  while (next_ < stored) {
    if (Look(answered)) return WaitOutcome::Answered;
    if (budget_.strict) return WaitOutcome::OutOfStep;
  }
  return std::nullopt;
}

WaitOutcome AnswerWait::Run(RequestNumber request, const AnswerTest& answered,
                            const std::function<bool()>& stopEarly) {
  if (!started_) {
    started_ = true;
    roundEnd_ = std::chrono::steady_clock::now() + roundTime_;
  }
  next_ = std::max(next_, channel_.Claimed());
  const auto end = [this](WaitOutcome outcome) {
    channel_.Claim(next_);
    return outcome;
  };
  for (;;) {
    const std::uint64_t seen = channel_.InputReportCount();
    if (const std::optional<WaitOutcome> decided = Examine(request, answered)) return end(*decided);
    if (budget_.pumps) Pump();
    if (!budget_.countBeforeStop && stopEarly && stopEarly()) return end(WaitOutcome::Stopped);
    if (std::chrono::steady_clock::now() >= roundEnd_) {
      if (++roundsDone_ >= budget_.rounds) return end(WaitOutcome::TimedOut);
      roundEnd_ += roundTime_;
    }
    if (budget_.countBeforeStop && stopEarly && stopEarly()) return end(WaitOutcome::Stopped);
    // A pumping wait pumps at its next poll anyway; the others pump only
    // when their session asked to be heard.
    if (channel_.WaitForInputReport(seen, roundEnd_) && !budget_.pumps) Pump();
  }
}

}  // namespace tavix
