// SPDX-License-Identifier: MIT
// What a window says of the engine's operations, and when.
#include "ports/speech_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/messages.h"

namespace tavix {
namespace {

std::vector<std::string> English(const SpeechPlan::Said& said) {
  std::vector<std::string> texts;
  for (const Text& text : said) texts.push_back(EnglishText(text));
  return texts;
}

using Texts = std::vector<std::string>;
constexpr const char* kCompleted = "Device upgrade has been completed.";

// A success's stage: the run's message at once, the connect note and the
// emptied status box after the sentence the focus reads in between.
TEST(SpeechPlanTest, TheResultStageSaysItsOwnMessageFirstAndHoldsTheRest) {
  SpeechPlan plan;
  EXPECT_EQ(English(plan.Message("Upgrading device firmware...")), Texts{"Upgrading device firmware..."});
  plan.ResultStageBegins();
  EXPECT_EQ(English(plan.Message(kCompleted)), Texts{kCompleted});
  EXPECT_TRUE(plan.Message(kConnectNote).empty());
  EXPECT_TRUE(plan.StatusChanged(Text::Value("")).empty());
  EXPECT_EQ(English(plan.ResultStageEnds()), (Texts{kConnectNote, ""}));
  // Nothing is held once the stage is over.
  EXPECT_EQ(English(plan.Message("Tavix is connected")), Texts{"Tavix is connected"});
  plan.ResultStageBegins();
  EXPECT_TRUE(plan.ResultStageEnds().empty());
}

// The connect note rewritten by a scan that again finds no unit is not said
// again; after the user acted, or another message in between, it is.
TEST(SpeechPlanTest, AMessageShownAgainIsSaidOnlyWhenSomethingHappened) {
  struct Case {
    const char* name;
    void (*between)(SpeechPlan&);
    bool saidAgain;
  };
  const Case cases[] = {
      {"nothing", [](SpeechPlan&) {}, false},
      {"an upgrade asked for", [](SpeechPlan& p) { p.UpgradeAsked(); }, true},
      {"a file chosen", [](SpeechPlan& p) { p.FileChosen(); }, true},
      {"another message", [](SpeechPlan& p) { (void)p.Message(kBrowsePrompt); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpeechPlan plan;
    EXPECT_EQ(plan.Message(kInvalidFileText).size(), 1u);
    EXPECT_EQ(plan.MessageReason("reason").size(), 1u);
    c.between(plan);
    EXPECT_EQ(plan.Message(kInvalidFileText).size(), c.saidAgain ? 1u : 0u);
    // Its reason with it.
    EXPECT_EQ(plan.MessageReason("reason").size(), c.saidAgain ? 1u : 0u);
  }
}

// The file version box is said once after a file is chosen in the dialog;
// not after a check without the dialog, nor when the chosen file's check
// ended with a message before it showed a version.
TEST(SpeechPlanTest, TheChosenFilesVersionIsSaidOnce) {
  SpeechPlan plan;
  EXPECT_TRUE(plan.FileVersion(Text::Value("01.02.04")).empty());
  plan.FileChosen();
  EXPECT_TRUE(plan.FileVersion(Text::Value("")).empty());
  EXPECT_EQ(English(plan.FileVersion(Text::Value("01.02.04"))), Texts{"The file's software version is 01.02.04."});
  EXPECT_TRUE(plan.FileVersion(Text::Value("01.02.04")).empty());
  plan.FileChosen();
  (void)plan.Message(kInvalidFileText);
  EXPECT_TRUE(plan.FileVersion(Text::Value("01.02.05")).empty());
}

}  // namespace
}  // namespace tavix
