// SPDX-License-Identifier: MIT
#pragma once
// What a window tells the screen reader of the engine's operations, and
// when; the same for every window that speaks. The window shows every text
// as it comes; this decides which of them are also said:
// - a message is said when it is shown, unless the area shows it already
//   and nothing happened since (no file chosen, no upgrade asked for): a
//   scan that finds no unit again rewrites the connect note, and a listener
//   has heard it;
// - in a run's result stage the run's own message is said at once and
//   whatever else the stage shows after the result sentence, which the
//   focus on Last Status reads in between;
// - the version of a file chosen with the file dialog is said once shown.
#include <vector>

#include "ports/text.h"

namespace tavix {

// The version of the file the user chose; %1$s is the version as shown.
inline constexpr const char* kChosenFileVersionText = N_("The file's software version is %1$s.");

class SpeechPlan {
 public:
  using Said = std::vector<Text>;

  // The message area shows `message`: what to say now.
  Said Message(const Text& message);
  // The reason given after the message.
  Said MessageReason(const Text& reason);
  // The Device Status box changed to `status`.
  Said StatusChanged(const Text& status);
  // The file version box shows `version`.
  Said FileVersion(const Text& version);
  // The user chose a file in the file dialog.
  void FileChosen();
  // The user asked for an upgrade (or Enter reached its action).
  void UpgradeAsked() { userActed_ = true; }
  // The result stage begins; and ends, with what it held back.
  void ResultStageBegins();
  Said ResultStageEnds();

 private:
  // Says `text` now, or holds it back to the end of the result stage.
  Said SayOrHold(const Text& text);

  Text shown_;               // the message area's text
  bool userActed_ = false;   // since that text was shown
  bool shownSilently_ = false;
  bool versionWanted_ = false;
  bool inResultStage_ = false;
  int stageMessages_ = 0;
  Said held_;
};

}  // namespace tavix
