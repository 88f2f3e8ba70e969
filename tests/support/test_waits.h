// SPDX-License-Identifier: MIT
#pragma once
// The answer waits' length in engine tests. A wait the unit answers must
// never be at risk of ending first, whatever the machine's load or the
// sanitizer build; a wait a silent unit leaves unanswered should end soon,
// so that a time-out test stays quick. The waits take their length when
// they begin, so a test shortens them between the two: once every wait it
// needs answered has begun.
#include <chrono>

#include "channel/answer_wait.h"

namespace tavix::testing {

// Every wait as long as the program makes it for a real unit: a block 10 s,
// a file check 10.5 s, the announcement 52 s, the start 3 min (the
// identification's 1 s is the one exception; tests that identify a unit
// take kIdentifyingWaitScale).
inline constexpr double kAnsweredWaitScale = 1.0;
// The identification's single round 5 s long.
inline constexpr double kIdentifyingWaitScale = 5.0;

// The wait scale at which a wait of `kind` left unanswered times out after
// `after`, all its rounds together; waits of other kinds shrink by the same
// factor.
inline double ScaleToTimeOut(AnswerWaitKind kind, std::chrono::milliseconds after) {
  const AnswerWaitBudget budget = BudgetOf(kind);
  const double perPoll = budget.pumps ? kPumpedPollSeconds : kBarePollSeconds;
  const double whole = static_cast<double>(budget.pollsPerRound) * perPoll * budget.rounds;
  return std::chrono::duration<double>(after).count() / whole;
}

// Shrinks every answer wait of `session` (a Session) that way.
template <class SessionLike>
void TimeOutAfter(SessionLike& session, AnswerWaitKind kind, std::chrono::milliseconds after) {
  session.SetWaitScale(ScaleToTimeOut(kind, after));
}

// What a silent unit's wait lasts in the tests that time it out.
inline constexpr std::chrono::milliseconds kSilentWait{250};

}  // namespace tavix::testing
