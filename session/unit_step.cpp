// SPDX-License-Identifier: MIT
#include "session/unit_step.h"

#include "ports/trace.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/session.h"

namespace tavix {
namespace {

// Keeps the session's one out-of-step mark: AwaitAnswer and ReportsOutOfStep set it when an answer
// can no longer be matched to its request, and BringInStep clears it after a fresh identity
// answer.
void TraceOutOfStep(const Session& session) { session.trace.Trace("\ntovin out of step: a report that answers no request; nothing more is sent\n"); }

}  // namespace

WaitOutcome AwaitAnswer(Session& session, AnswerWait& wait, RequestNumber request,
                        const AnswerWait::AnswerTest& answered, const std::function<bool()>& stopEarly) {
  const WaitOutcome outcome = wait.Run(request, answered, stopEarly);
  // An answered wait does not clear a mark set earlier; that is left to BringInStep.
  if (outcome != WaitOutcome::Answered) session.unit.outOfStep = true;
  if (outcome == WaitOutcome::OutOfStep) TraceOutOfStep(session);
  return outcome;
}

bool ReportsOutOfStep(Session& session) {
  if (session.channel.UnclaimedReports() == 0) return false;
  session.unit.outOfStep = true;
  TraceOutOfStep(session);
  return true;
}

bool BringInStep(Session& session) {
  if (!session.unit.outOfStep && session.channel.UnclaimedReports() == 0) return true;
  // Set before the wait, so unclaimed reports alone also leave the mark standing if the
  // identification fails, and the next call identifies again.
  session.unit.outOfStep = true;
  session.trace.Trace("\ntovin out of step: identifying the unit again\n");
  AnswerWait wait = session.Wait(AnswerWaitKind::Identification);
  const WaitOutcome outcome = wait.Run(SendIdentify(session.channel), IsIdentityAnswer);
  session.trace.TraceF("\ntovin %llu reports before the identity report discarded\n",
         static_cast<unsigned long long>(wait.PassedOver()));
  if (outcome != WaitOutcome::Answered) {
    // A later upgrade run stops at its own deviceReady test while this stays false.
    session.unit.deviceReady = false;
    return false;
  }
  session.unit.outOfStep = false;
  return true;
}

}  // namespace tavix
