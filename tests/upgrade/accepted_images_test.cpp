// SPDX-License-Identifier: MIT
// The unit gets exactly what it accepted: the file as the run read it at its
// start, the image set it was told of, and only on its own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ports/messages.h"
#include "session/dialog_handlers.h"
#include "session/file_check.h"
#include "session/upgrade_run.h"
#include "test_waits.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

using AcceptedImagesTest = UpgradeFixture;

// A file rewritten in place while the unit judges it: the unit was told of
// the first file, and the first file is what it gets and what the result
// sentence names.
TEST_F(AcceptedImagesTest, AFileRewrittenDuringTheAnnouncementNeverReachesTheUnit) {
  SimUnitProfile unit;
  unit.validateVerdict.delays = {std::chrono::milliseconds(200)};
  Connect(unit);
  const FirmwareFileRecipe first = FileOf(HeaderForm::Header128, 5000, 3000);
  FirmwareFileRecipe second = FileOf(HeaderForm::Header128, 6000, 2000);
  for (auto& image : second.images) image.seed += 100;
  second.version1 = FixedField("09.09.09");
  const fs::path path = Select(first);
  bool rewritten = false;
  window_.onPump = [&] {
    if (session.CurrentActivity() != Activity::Announcing || std::exchange(rewritten, true)) return;
    ASSERT_TRUE(WriteFileBytes(path, BuildFirmwareFile(second)));
  };

  OnUpgrade(session);

  ASSERT_TRUE(rewritten);
  const auto [mother, slave] = ChosenImages(first, 1, 1);
  const UnitState state = Unit();
  EXPECT_EQ(state.mother, mother);
  EXPECT_EQ(state.slave, slave);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

// A unit with the old boot loader is told of a file by its set 1 alone. The
// run sends that set only where it is the set the unit's types take; a
// file checked as one set and rewritten as two before the run is refused
// before anything goes to the unit.
TEST_F(AcceptedImagesTest, AnOldBootLoaderGetsOnlyTheSetItWasToldOf) {
  SimUnitProfile unit;
  unit.motherBootVersion = "00.00.03";
  Connect(unit, 1, 2);
  session.unit.DeviceIdentity.motherBootVersion = unit.motherBootVersion;
  const fs::path path = Select(FileOf(HeaderForm::Header64, 1500, 700), "Target Software.bin");
  AutoCheckFile(session);
  ASSERT_EQ(window_.message, "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
  ASSERT_TRUE(WriteFileBytes(path, BuildFirmwareFile(FileOf(HeaderForm::Header128, 5000, 3000, 4000, 2000))));
  // A fresh unit, to see that the run tells it nothing.
  Connect(unit, 1, 2);
  session.unit.DeviceIdentity.motherBootVersion = unit.motherBootVersion;
  window_.beeps.clear();

  OnUpgrade(session);

  EXPECT_EQ(window_.message, kOldLoaderSetText);
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::OldLoaderSetMismatch);
  EXPECT_FALSE(Unit().toldOfFile);
  EXPECT_FALSE(Unit().receiving);
  EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
}

// The automatic check gives up before the unit's verdict comes; the unit
// answers in order, so the verdict is still on its way when the user
// browses another file. The Browse check identifies the unit again first
// and passes the late verdict over, and the run's announcement, left
// unanswered, sends nothing: no gate opens on an answer to another request.
TEST_F(AcceptedImagesTest, ALateVerdictPassesNoGate) {
  SimUnitProfile unit;
  unit.validateVerdict.answers = {0x11, 0x11, std::nullopt};
  unit.validateVerdict.delays = {std::chrono::milliseconds(600)};
  Connect(unit);
  Select(FileOf(HeaderForm::Header128, 5000, 3000), "Tavix Target Software 01.00.00.bin");
  const fs::path other = Select(FileOf(HeaderForm::Header128, 6000, 2000), "other.bin");
  session.file.selectedPath.clear();
  window_.fileDialogAnswer = other.string();
  // The automatic check's wait ends before the verdict; the later waits
  // are long enough for every answer but the run's, which never comes.
  TimeOutAfter(session, AnswerWaitKind::FileCheck, std::chrono::milliseconds(250));
  window_.onLog = [this](const std::string& line) {
    if (line == std::string("ShowMessage: ") + kResetDeviceError) session.SetWaitScale(kIdentifyingWaitScale);
    if (line.rfind("ShowMessage: Do you want to upgrade the device? If yes", 0) == 0)
      TimeOutAfter(session, AnswerWaitKind::UpgradeAnnouncement, kSilentWait);
  };

  AutoCheckFile(session);
  ASSERT_EQ(window_.message, kResetDeviceError);
  OnBrowseFile(session);
  ASSERT_EQ(window_.message, "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
  OnUpgrade(session);
  window_.onLog = nullptr;

  const std::vector<std::string> traces = Traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "\ntovin 1 reports before the identity report discarded\n"),
            traces.end());
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::NoAnswer);
  EXPECT_EQ(window_.message, "Please reset the device in upgrade mode first");
  EXPECT_FALSE(Unit().receiving);
  EXPECT_EQ(Unit().blocks, 0u);
  EXPECT_EQ(window_.lastStatus, FailureNothingSent("SN000123", "01.02.03", "01.00.00"));
}

// "&Cancel" ends the start's wait before the unit's ready answer; that
// answer still comes, and looks like the acceptance of a file (byte 1 is
// 1). The next run identifies the unit first, so the late answer passes for
// no verdict, and the run goes through on the unit's own answers.
TEST_F(AcceptedImagesTest, AnAnswerToACancelledRequestPassesNoLaterGate) {
  SimUnitProfile unit;
  unit.startAnswers.answers = {true, true};
  unit.startAnswers.delays = {std::chrono::milliseconds(800), std::chrono::milliseconds(0)};
  Connect(unit);
  session.SetWaitScale(kIdentifyingWaitScale);
  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000);
  Select(recipe);
  bool cancelled = false;
  window_.onPump = [&] {
    if (session.UpgradeInProgress() && !std::exchange(cancelled, true)) OnCancelUpgrade(session);
  };
  OnUpgrade(session);
  window_.onPump = nullptr;
  ASSERT_TRUE(cancelled);
  ASSERT_EQ(session.LastRunOutcome(), RunOutcome::Cancelled);

  OnUpgrade(session);

  const std::vector<std::string> traces = Traces();
  EXPECT_NE(std::find(traces.begin(), traces.end(), "\ntovin 1 reports before the identity report discarded\n"),
            traces.end());
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::Success);
  const auto [mother, slave] = ChosenImages(recipe, 1, 1);
  EXPECT_EQ(Unit().mother, mother);
  EXPECT_EQ(Unit().slave, slave);
}

}  // namespace
}  // namespace tavix::testing
