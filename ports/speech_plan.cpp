// SPDX-License-Identifier: MIT
#include "ports/speech_plan.h"

#include <utility>

namespace tavix {

SpeechPlan::Said SpeechPlan::SayOrHold(const Text& text) {
  if (!inResultStage_) return {text};
  held_.push_back(text);
  return {};
}

SpeechPlan::Said SpeechPlan::Message(const Text& message) {
  const bool repeated = message == shown_ && !userActed_;
  shown_ = message;
  userActed_ = false;
  // A file whose check ends with a message and no version has none to say.
  versionWanted_ = false;
  shownSilently_ = repeated;
  if (repeated) return {};
  if (inResultStage_ && stageMessages_++ == 0) return {message};
  return SayOrHold(message);
}

SpeechPlan::Said SpeechPlan::MessageReason(const Text& reason) {
  if (shownSilently_) return {};
  return SayOrHold(reason);
}

SpeechPlan::Said SpeechPlan::StatusChanged(const Text& status) { return SayOrHold(status); }

SpeechPlan::Said SpeechPlan::FileVersion(const Text& version) {
  if (!versionWanted_ || version.Empty()) return {};
  versionWanted_ = false;
  return SayOrHold(Text::Of(kChosenFileVersionText, TextKind::Note, {EnglishText(version)}));
}

void SpeechPlan::FileChosen() {
  userActed_ = true;
  versionWanted_ = true;
}

void SpeechPlan::ResultStageBegins() {
  inResultStage_ = true;
  stageMessages_ = 0;
  held_.clear();
}

SpeechPlan::Said SpeechPlan::ResultStageEnds() {
  inResultStage_ = false;
  return std::exchange(held_, {});
}

}  // namespace tavix
