// SPDX-License-Identifier: MIT
#pragma once
// When a simulated unit's reports go out. The backends hand it the unit's
// response to each request at the moment the request reached the unit; it
// says which report goes out when and keeps those not yet taken until they
// are. A real unit answers one request after the other, so an answer goes
// out at its own time (AnswerDelay: the bus and flash times, the profile's
// afterMs) but never before the answers to earlier requests, unless such an
// answer lets later ones pass ("overtake"). The raw reports a response
// carries ("then") go out that long after its answers, or after the
// request's arrival when it has none, and hold back no answer. Reports due
// at the same moment go out in the order they were placed, a response's
// raw reports after its answers. It has no clock and no lock of its
// own: the in-process backend uses it under its models' lock, the uhid
// simulation from its one serving thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/sim_profile.h"
#include "sim/simulated_unit.h"

namespace tavix {

class AnswerSchedule {
 public:
  using Clock = std::chrono::steady_clock;

  struct Outgoing {
    Clock::time_point at;  // when it goes out
    std::vector<std::uint8_t> report;
    // An answer later than the unit's own work makes it: by its afterMs, or
    // behind an answer to an earlier request. Never a raw report.
    bool held = false;
  };

  // Places the answers and raw reports of `response`, the unit's handling
  // of a request that reached it at `arrived`. Returns them as placed, in
  // the order they go out.
  std::vector<Outgoing> Place(const UnitResponse& response, Clock::time_point arrived, SimTiming timing);

  // The reports out by `now` that were not taken yet, in the order they
  // went out; they leave the schedule.
  std::vector<Outgoing> TakeOut(Clock::time_point now);

  // The unit sends nothing it has not sent by `now` (CMD_EXIT, unplugging):
  // those reports leave the schedule and hold back no later answer.
  void DropAfter(Clock::time_point now);

  // When the first report not yet taken goes out; nothing when none waits.
  std::optional<Clock::time_point> Next() const;

  // The answers not out by `now` that are held (see Outgoing::held).
  std::size_t HeldAnswers(Clock::time_point now) const;

 private:
  void Insert(Outgoing outgoing);

  std::vector<Outgoing> waiting_;  // in the order they go out
  // When the last answer that keeps its place goes out: no answer placed
  // after it goes out earlier.
  Clock::time_point orderedUntil_{};
};

}  // namespace tavix
