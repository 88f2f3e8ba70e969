// SPDX-License-Identifier: MIT
#include "sim/answer_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using Clock = AnswerSchedule::Clock;

// The schedule is given made-up times: no clock runs in these tests.
const Clock::time_point t0 = Clock::time_point{} + 1h;

// One request as the schedule sees it: when it reached the unit and the
// unit's response, told by the id its one answer carries in byte 0.
struct Request {
  milliseconds arrived;
  std::uint8_t id;  // 0: the unit stays silent
  milliseconds afterMs{0};
  bool overtake = false;
  UnitWork work = UnitWork::None;
};

UnitResponse ResponseTo(const Request& request) {
  UnitResponse response;
  if (request.id != 0) response.answers.push_back({request.id, 0x00});
  response.delay = request.afterMs;
  response.overtake = request.overtake;
  response.work = request.work;
  return response;
}

// A report as it went out: its byte 0 and its time from t0.
struct Out {
  std::uint8_t id;
  std::chrono::microseconds at;
  bool operator==(const Out&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Out& o) {
  return out << "{" << int(o.id) << " at " << o.at.count() << " us}";
}

std::vector<Out> Taken(AnswerSchedule& schedule, Clock::time_point until) {
  std::vector<Out> out;
  for (const AnswerSchedule::Outgoing& o : schedule.TakeOut(until))
    out.push_back({o.report.at(0), std::chrono::duration_cast<std::chrono::microseconds>(o.at - t0)});
  return out;
}

void PlaceAll(AnswerSchedule& schedule, const std::vector<Request>& requests, SimTiming timing = SimTiming::None) {
  for (const Request& request : requests) schedule.Place(ResponseTo(request), t0 + request.arrived, timing);
}

TEST(SimAnswerSchedule, AnswersGoOutInRequestOrderUnlessOneOvertakes) {
  struct Case {
    const char* name;
    SimTiming timing;
    std::vector<Request> requests;
    std::vector<Out> out;
  };
  const Case cases[] = {
      {"a held answer holds back the next one", SimTiming::None, {{0ms, 1, 300ms}, {10ms, 2}}, {{1, 300ms}, {2, 300ms}}},
      {"one held longer than the one before keeps its own time", SimTiming::None,
       {{0ms, 1, 300ms}, {10ms, 2, 500ms}}, {{1, 300ms}, {2, 510ms}}},
      {"each waits for all before it", SimTiming::None,
       {{0ms, 1, 300ms}, {10ms, 2, 50ms}, {20ms, 3}}, {{1, 300ms}, {2, 300ms}, {3, 300ms}}},
      {"overtake lets the later answer pass", SimTiming::None,
       {{0ms, 1, 300ms, true}, {10ms, 2}}, {{2, 10ms}, {1, 300ms}}},
      {"an overtaking answer waits for an earlier one that keeps its place", SimTiming::None,
       {{0ms, 1, 300ms}, {10ms, 2, 0ms, true}, {20ms, 3}}, {{1, 300ms}, {2, 300ms}, {3, 300ms}}},
      {"a silent request holds back nothing", SimTiming::None, {{0ms, 0}, {10ms, 2}}, {{2, 10ms}}},
      // The start's erase makes its answer due 26 ms after it arrived; an
      // identification that arrives 17 ms later would be due 1 ms after it.
      {"full speed: the erase holds back a quicker answer", SimTiming::UsbFullSpeed,
       {{0ms, 1, 0ms, false, UnitWork::Erase}, {17ms, 2}}, {{1, 26ms}, {2, 26ms}}},
      {"full speed: afterMs shorter than the work", SimTiming::UsbFullSpeed,
       {{0ms, 1, 10ms, false, UnitWork::Erase}}, {{1, 26ms}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerSchedule schedule;
    PlaceAll(schedule, c.requests, c.timing);
    EXPECT_EQ(Taken(schedule, t0 + 1h), c.out);
    EXPECT_FALSE(schedule.Next());
  }
}

// Only what is due leaves, in time order; the rest waits, the first of it
// named by Next.
TEST(SimAnswerSchedule, TakeOutGivesWhatIsDueAndKeepsTheRest) {
  AnswerSchedule schedule;
  PlaceAll(schedule, {{0ms, 1}, {0ms, 2, 300ms, true}, {10ms, 3}, {20ms, 4, 100ms}});
  EXPECT_EQ(schedule.Next(), t0);
  EXPECT_EQ(Taken(schedule, t0 + 299ms), (std::vector<Out>{{1, 0ms}, {3, 10ms}, {4, 120ms}}));
  EXPECT_EQ(schedule.Next(), t0 + 300ms);
  EXPECT_EQ(Taken(schedule, t0 + 299ms), std::vector<Out>{});
  EXPECT_EQ(Taken(schedule, t0 + 300ms), (std::vector<Out>{{2, 300ms}}));
  EXPECT_FALSE(schedule.Next());
}

// CMD_EXIT (or unplugging) at 50 ms: the held answer, the one waiting
// behind it and a raw report due later never go out; the answer out before
// stays to be taken; the next answer is held back by nothing dropped.
TEST(SimAnswerSchedule, DropAfterDropsWhatIsNotOutAndReleasesTheOrder) {
  AnswerSchedule schedule;
  UnitResponse first = ResponseTo({0ms, 1});
  first.then = {{{0x0E}, 400ms}};  // dropped too
  schedule.Place(first, t0, SimTiming::None);
  PlaceAll(schedule, {{5ms, 2, 300ms}, {10ms, 3}});
  EXPECT_EQ(schedule.HeldAnswers(t0 + 20ms), 2u);
  schedule.DropAfter(t0 + 50ms);
  EXPECT_EQ(schedule.HeldAnswers(t0 + 20ms), 0u);
  PlaceAll(schedule, {{60ms, 4}});
  EXPECT_EQ(Taken(schedule, t0 + 1h), (std::vector<Out>{{1, 0ms}, {4, 60ms}}));
}

// Raw reports go out that long after their answer does (after the
// request's arrival when it has none), in time order with everything else,
// a response's raw reports after its answer; they hold back no answer and
// are not counted as held.
TEST(SimAnswerSchedule, ThenReportsFollowTheirAnswerAndHoldBackNothing) {
  AnswerSchedule schedule;
  UnitResponse first = ResponseTo({0ms, 1, 100ms});
  first.then = {{{0x0B}, 500ms}, {{0x0A}, 0ms}};
  schedule.Place(first, t0, SimTiming::None);
  UnitResponse second = ResponseTo({10ms, 2});
  second.then = {{{0x0D}, 5ms}};  // after 2 goes out, behind 1
  schedule.Place(second, t0 + 10ms, SimTiming::None);
  UnitResponse silent;
  silent.then = {{{0x0C}, 20ms}};
  schedule.Place(silent, t0 + 50ms, SimTiming::None);
  PlaceAll(schedule, {{60ms, 3}});
  EXPECT_EQ(schedule.HeldAnswers(t0 + 60ms), 3u);
  EXPECT_EQ(Taken(schedule, t0 + 1h), (std::vector<Out>{{0x0C, 70ms},
                                                        {1, 100ms},
                                                        {0x0A, 100ms},
                                                        {2, 100ms},
                                                        {3, 100ms},
                                                        {0x0D, 105ms},
                                                        {0x0B, 600ms}}));
}

// Held: later than the unit's work alone makes it, by its own afterMs or
// behind an earlier answer; one waiting only for the flash is not held.
TEST(SimAnswerSchedule, HeldAnswersCountsWhatGoesOutLaterThanItsWork) {
  AnswerSchedule schedule;
  PlaceAll(schedule, {{0ms, 1, 0ms, false, UnitWork::Erase}, {1ms, 2, 100ms}, {2ms, 3}}, SimTiming::UsbFullSpeed);
  EXPECT_EQ(schedule.HeldAnswers(t0 + 2ms), 2u);
  EXPECT_EQ(schedule.HeldAnswers(t0 + 27ms), 2u);
  EXPECT_EQ(schedule.HeldAnswers(t0 + 101ms), 0u);
  EXPECT_EQ(Taken(schedule, t0 + 101ms), (std::vector<Out>{{1, 26ms}, {2, 101ms}, {3, 101ms}}));
}

}  // namespace
}  // namespace tavix::testing
