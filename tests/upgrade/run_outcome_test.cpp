// SPDX-License-Identifier: MIT
// The outcome each way out of an upgrade run leaves in the session, one run
// per outcome the simulated unit can bring about.
#include <gtest/gtest.h>

#include <functional>

#include "session/dialog_handlers.h"
#include "session/run_outcome.h"
#include "test_platform.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

class UpgradeOutcomeTest : public UpgradeFixture {
 protected:
  // Starts from the default profile and lets the case alter it, so that a case spells out just the
  // fault it is about.
  void ConnectWith(const std::function<void(SimUnitProfile&)>& change, int motherType = 1, int slaveType = 1) {
    SimUnitProfile unit;
    change(unit);
    Connect(unit, motherType, slaveType);
  }

  // Runs `act` once, at the first pump once the transfer is under way and
  // the unit holds `blocks` blocks.
  void ActInTransfer(std::uint32_t blocks, std::function<void()> act) {
    window_.onPump = [this, blocks, act, acted = false]() mutable {
      if (acted || !session.UpgradeInProgress() || Unit().blocks < blocks) return;
      acted = true;
      act();
    };
  }

  // Runs `act` once, at the announcement's first pump.
  void ActInAnnouncement(std::function<void()> act) {
    window_.onPump = [act, acted = false]() mutable {
      if (acted) return;
      acted = true;
      act();
    };
  }
};

TEST_F(UpgradeOutcomeTest, EveryEndLeavesItsOutcome) {
  struct Case {
    const char* name;
    std::function<void()> setUp;  // connects, selects and arms the window's hooks
    RunOutcome outcome;
  };
  const FirmwareFileRecipe good = FileOf(HeaderForm::Header128, 5000, 3000);
  const FirmwareFileRecipe longer = FileOf(HeaderForm::Header128, 10'000, 5'000);
  const auto silentAt = [](std::uint32_t block) {
    return [block](SimUnitProfile& u) { u.blocks = {{block, BlockFault::Silent}}; };
  };
  const Case cases[] = {
      {"success",
       [&] {
         Connect();
         Select(good);
       },
       RunOutcome::Success},
      {"no unit",
       [&] {
         Connect();
         Select(good);
         session.channel.DeviceHandle.Replace(nullptr);
       },
       RunOutcome::NoUnit},
      {"two units",
       [&] {
         Connect();
         Select(good);
         session.scan.deviceCount = 2;
       },
       RunOutcome::MultipleUnits},
      {"missing file",
       [&] {
         Connect();
         Select(good);
         session.file.selectedPath = (dir_ / "gone.bin").string();
       },
       RunOutcome::FileNotFound},
      {"a directory",
       [&] {
         Connect();
         Select(good);
         session.file.selectedPath = dir_.string();
       },
       RunOutcome::NotAValidFile},
      {"unit not ready",
       [&] {
         Connect();
         Select(good);
         session.unit.deviceReady = false;
       },
       RunOutcome::DeviceNotReady},
      {"short output reports",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.outputReportLength = 64; });
         Select(good);
       },
       RunOutcome::ReportsTooShort},
      {"header cut short",
       [&] {
         FirmwareFileRecipe recipe = good;
         recipe.truncateTo = 100;
         Connect();
         Select(recipe);
       },
       RunOutcome::IncompleteFile},
      {"unknown type",
       [&] {
         Connect({}, 0, 1);
         Select(good);
       },
       RunOutcome::UnknownDeviceType},
      {"too large",
       [&] {
         Connect();
         Select(FileOf(HeaderForm::Header64, 1'024'001, 0));
       },
       RunOutcome::FileTooLarge},
      {"empty",
       [&] {
         Connect();
         Select(FileOf(HeaderForm::Header64, 0, 0));
       },
       RunOutcome::EmptyFile},
      {"scratch directory not made",
       [&] {
         Connect();
         Select(good);
         SetScratchParent(UnusableScratchParent(dir_));
       },
       RunOutcome::ScratchNotWritten},
      {"malformed version",
       [&] {
         FirmwareFileRecipe recipe = good;
         recipe.version2 = FixedField("02.00-00");
         Connect();
         Select(recipe);
       },
       RunOutcome::MalformedVersion},
      {"refused",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.validateVerdict = 0x00; });
         Select(good);
       },
       RunOutcome::FileRefused},
      {"unknown verdict",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.validateVerdict = 0x42; });
         Select(good);
       },
       RunOutcome::OtherVerdict},
      {"announcement unanswered",
       [&] {
         TimeOutAfter(session, AnswerWaitKind::UpgradeAnnouncement, kSilentWait);
         ConnectWith([](SimUnitProfile& u) { u.validateVerdict = std::nullopt; });
         Select(good);
       },
       RunOutcome::NoAnswer},
      {"start unanswered",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.startAnswers = false; });
         Select(good);
         // The announcement has been answered once the bar gets its range.
         window_.onLog = [this](const std::string& line) {
           if (line.rfind("SetProgressRange", 0) == 0) TimeOutAfter(session, AnswerWaitKind::StartUpgrade, kSilentWait);
         };
       },
       RunOutcome::NoAnswer},
      {"block unanswered",
       [&] {
         ConnectWith(silentAt(2));
         Select(good);
         TimeOutFromBlock(2);
       },
       RunOutcome::NoAnswer},
      {"upload failed",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.blocks = {{2, BlockFault::Fail}}; });
         Select(good);
       },
       RunOutcome::UploadFailed},
      {"block asked for again and again",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.blocks = {{2, BlockFault::ResendForever}}; });
         Select(good);
       },
       RunOutcome::UploadFailed},
      {"unit no longer ready during the blocks",
       [&] {
         ConnectWith(silentAt(3));
         Select(longer);
         ActInTransfer(3, [this] { session.unit.deviceReady = false; });
       },
       RunOutcome::UnitLost},
      {"cancel during the announcement",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.validateVerdict = std::nullopt; });
         Select(good);
         ActInAnnouncement([this] { OnCancelUpgrade(session); });
       },
       RunOutcome::Cancelled},
      {"cancel while starting",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.startAnswers = false; });
         Select(good);
         ActInTransfer(0, [this] { OnCancelUpgrade(session); });
       },
       RunOutcome::Cancelled},
      {"cancel during the blocks",
       [&] {
         ConnectWith(silentAt(3));
         Select(longer);
         ActInTransfer(3, [this] { OnCancelUpgrade(session); });
       },
       RunOutcome::Cancelled},
      {"window closed during the announcement",
       [&] {
         ConnectWith([](SimUnitProfile& u) { u.validateVerdict = std::nullopt; });
         Select(good);
         ActInAnnouncement([this] { OnCancel(session); });
       },
       RunOutcome::WindowClosed},
      {"window closed during the blocks",
       [&] {
         ConnectWith(silentAt(3));
         Select(longer);
         ActInTransfer(3, [this] { BeginClosing(session); });
       },
       RunOutcome::WindowClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session of its own for each run: a closed one stays closing.
    RenewSession();
    session.SetWaitScale(kAnsweredWaitScale);
    SetScratchParent(dir_ / "runtime");
    window_.lastStatus.clear();
    c.setUp();

    OnUpgrade(session);
    window_.onPump = nullptr;
    window_.onLog = nullptr;

    EXPECT_EQ(session.LastRunOutcome(), c.outcome);
    // The outcome and the result sentence agree on success.
    EXPECT_EQ(window_.lastStatus.find("successfully") != std::string::npos, c.outcome == RunOutcome::Success)
        << window_.lastStatus;
  }
}

TEST_F(UpgradeOutcomeTest, UnitOfAnotherHardware) {
  session.SetWaitScale(kIdentifyingWaitScale);
  ConnectWith([](SimUnitProfile& u) { u.hardwareTag = "V02"; });
  IdentifyDevice(session);
  ASSERT_TRUE(session.unit.stoppedAtTag);
  session.SetWaitScale(kAnsweredWaitScale);
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  OnUpgrade(session);
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::IncompatibleHardware);
  // A unit of ours identified after it clears the refusal for the tests
  // that share this process.
  session.SetWaitScale(kIdentifyingWaitScale);
  Connect();
  IdentifyDevice(session);
  EXPECT_FALSE(session.unit.stoppedAtTag);
}

TEST_F(UpgradeOutcomeTest, APressTheSessionDoesNotAdmitLeavesTheOutcome) {
  Connect();
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  {
    // Holds the session in CheckingFile until the inner block closes, and the press is dropped
    // without a run.
    ActivityScope check(session, Activity::CheckingFile);
    OnUpgrade(session);
  }
  EXPECT_EQ(session.LastRunOutcome(), std::nullopt);

  // A press inside the run's own wait leaves the run's outcome to the run.
  window_.onPump = [this] {
    // No guard against repeats is needed: presses at later pumps are dropped too. The outcome
    // stays empty until the run ends.
    OnUpgrade(session);
    EXPECT_EQ(session.LastRunOutcome(), std::nullopt);
  };
  OnUpgrade(session);
  window_.onPump = nullptr;
  EXPECT_EQ(session.LastRunOutcome(), RunOutcome::Success);
}

}  // namespace
}  // namespace tavix::testing
