// SPDX-License-Identifier: MIT
#pragma once
// Keeping the exchange with the unit in step. The unit's answers carry no
// request identity, and different answers share their bytes: after a wait
// that did not get its own answer (a time-out, "&Cancel", the close, the
// unit lost) a late answer may still come and pass for the next request's.
// From then on the unit is out of step, and nothing that leads to a flash
// goes to it (the file checks, the run's announcement and start) until it
// has answered a fresh CMD_IDENTIFY: its IDENTITY report is the one answer
// that can be told from every other.
#include <functional>

#include "channel/answer_wait.h"

namespace tavix {

class Session;

// Runs `wait` for `request`. A wait that ends without its own answer leaves
// the unit out of step; one that met a report answering no request says so
// in the trace.
WaitOutcome AwaitAnswer(Session& session, AnswerWait& wait, RequestNumber request,
                        const AnswerWait::AnswerTest& answered, const std::function<bool()>& stopEarly = {});

// Inside an upgrade run, before each request: a report came that no wait
// looked at (a second answer to the last request, or one that came while
// none was out), so nothing more may be sent. Marks the unit out of step.
bool ReportsOutOfStep(Session& session);

// True when the unit is in step: not out of step, and no report came that
// no wait looked at. Otherwise it is identified again, saying nothing: true
// when it answered; when it did not, it is not ready.
bool BringInStep(Session& session);

}  // namespace tavix
