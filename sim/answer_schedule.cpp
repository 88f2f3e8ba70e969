// SPDX-License-Identifier: MIT
#include "sim/answer_schedule.h"

#include <algorithm>
#include <utility>

#include "sim/sim_timing.h"

namespace tavix {

std::vector<AnswerSchedule::Outgoing> AnswerSchedule::Place(const UnitResponse& response, Clock::time_point arrived,
                                                            SimTiming timing) {
  std::vector<Outgoing> placed;
  Clock::time_point answered = arrived;
  if (!response.answers.empty()) {
    answered = std::max(arrived + AnswerDelay(timing, response), orderedUntil_);
    const bool held = answered > arrived + WorkDelay(timing, response);
    if (!response.overtake) orderedUntil_ = answered;
    for (const auto& answer : response.answers) placed.push_back({answered, answer, held});
  }
  for (const FollowUpReport& followUp : response.then) placed.push_back({answered + followUp.after, followUp.report});
  std::stable_sort(placed.begin(), placed.end(), [](const Outgoing& a, const Outgoing& b) { return a.at < b.at; });
  for (const Outgoing& outgoing : placed) Insert(outgoing);
  return placed;
}

void AnswerSchedule::Insert(Outgoing outgoing) {
  // After every report due no later: equal times keep the order of placing.
  const auto later = std::upper_bound(waiting_.begin(), waiting_.end(), outgoing.at,
                                      [](Clock::time_point at, const Outgoing& other) { return at < other.at; });
  waiting_.insert(later, std::move(outgoing));
}

std::vector<AnswerSchedule::Outgoing> AnswerSchedule::TakeOut(Clock::time_point now) {
  const auto end = std::find_if(waiting_.begin(), waiting_.end(), [&](const Outgoing& o) { return o.at > now; });
  std::vector<Outgoing> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(end));
  waiting_.erase(waiting_.begin(), end);
  return out;
}

void AnswerSchedule::DropAfter(Clock::time_point now) {
  std::erase_if(waiting_, [&](const Outgoing& o) { return o.at > now; });
  // What went out by `now` holds back nothing after it.
  orderedUntil_ = std::min(orderedUntil_, now);
}

std::optional<AnswerSchedule::Clock::time_point> AnswerSchedule::Next() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().at;
}

std::size_t AnswerSchedule::HeldAnswers(Clock::time_point now) const {
  return static_cast<std::size_t>(
      std::count_if(waiting_.begin(), waiting_.end(), [&](const Outgoing& o) { return o.held && o.at > now; }));
}

}  // namespace tavix
