// SPDX-License-Identifier: MIT
// Runs that must end before a stale or partial image reaches the unit, size
// limits, awkward image sizes, re-entry and the scratch file's troubles.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "session/dialog_handlers.h"
#include "test_platform.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

// Adds one shared check to the fixture. The tests follow one pattern: Connect opens a fresh
// simulated unit, Select writes a firmware file and makes it the chosen one, one thing may then be
// spoilt, and OnUpgrade runs to its end before the window, the unit and the disk are looked at.
class UpgradeFaultTest : public UpgradeFixture {
 protected:
  // Nothing of the run reached the unit and no result was written.
  void ExpectNothingSent() {
    // Unit() copies the state out of the simulated unit through backend_, not through the
    // session's channel, so this works even when a case has emptied the channel's device handle.
    const UnitState unit = Unit();
    EXPECT_FALSE(unit.toldOfFile);
    EXPECT_FALSE(unit.receiving);
    EXPECT_EQ(window_.lastStatus, "");
    // Exactly one error beep is expected, so a caller must clear window_.beeps just before the
    // run; the window lives through all cases of a test.
    EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
  }
};

TEST_F(UpgradeFaultTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    // Run inside the loop, not while the table is built. The lambdas hold the recipes by
    // reference, so those must outlive the loop. Each one calls Connect, which sets identity,
    // readiness and unit count anew, so nothing a case spoils there reaches the next.
    std::function<void()> setUp;
    std::string message;
    // State of the Upgrade button after the run. The loop switches it on beforehand, so false
    // means that the run itself switched it off, as it does here when the path names no usable
    // file.
    bool upgradeEnabled;
  };
  const FirmwareFileRecipe good = FileOf(HeaderForm::Header128, 5000, 3000, 4000, 2000);
  // Set 1's slave size with a bit above the low 32 (which say 3000).
  FirmwareFileRecipe upperBits = FileOf(HeaderForm::Header128, 5000, 3000);
  // 4,294,967,296 + 3000 = 4,294,970,296. Cut to 32 bits this reads 3000, and the file does hold
  // 3000 bytes for the image, so only a check of the full 64-bit size can refuse it.
  upperBits.images[1].claimedSize = (std::uint64_t{1} << 32) + 3000;
  upperBits.images[1].actualSize = 3000;
  const Case cases[] = {
      {"no unit",
       [&] {
         Connect();
         Select(good);
         // Must follow Connect, which opens a device into the channel.
         session.channel.DeviceHandle.Replace(nullptr);
       },
       kConnectNote, true},
      {"two units",
       [&] {
         Connect();
         Select(good);
         // The backend still has a single unit; the count alone has to bring the refusal.
         session.scan.deviceCount = 2;
       },
       "Multiple devices attached.", true},
      {"missing file",
       [&] {
         Connect();
         Select(good);
         session.file.selectedPath = (dir_ / "gone.bin").string();
       },
       "File not found.", false},
      {"display line breaks in the path",
       [&] {
         Connect();
         Select(good);
         // The file exists under the path without the break, so the message shows that the run
         // uses the path as it stands and does not strip line breaks first.
         session.file.selectedPath.insert(5, "\r\n");
       },
       "File not found.", false},
      {"a directory",
       [&] {
         Connect();
         Select(good);
         session.file.selectedPath = dir_.string();
       },
       "Please select the valid file", false},
      {"unit not ready",
       [&] {
         Connect();
         Select(good);
         session.unit.deviceReady = false;
       },
       "Please reset the device in upgrade mode first", true},
      {"64-byte header cut short",
       [&] {
         FirmwareFileRecipe recipe = FileOf(HeaderForm::Header64, 0, 0);
         recipe.truncateTo = 40;
         Connect();
         Select(recipe);
       },
       "Incomplete file selected", true},
      {"128-byte header cut short",
       [&] {
         FirmwareFileRecipe recipe = good;
         recipe.truncateTo = 100;
         Connect();
         Select(recipe);
       },
       "Incomplete file selected", true},
      {"output reports shorter than a block",
       [&] {
         SimUnitProfile unit;
         unit.outputReportLength = 64;
         Connect(unit);
         Select(good);
       },
       "The device cannot take image blocks of 1024 bytes.", true},
      {"a size beyond 32 bits",
       [&] {
         Connect();
         Select(upperBits);
       },
       "File size too large", true},
      {"mother type unknown",
       [&] {
         Connect({}, 0, 1);
         Select(good);
       },
       "Device type not recognised", true},
      {"slave type unknown",
       [&] {
         Connect({}, 2, 3);
         Select(good);
       },
       "Device type not recognised", true},
      {"chosen image cut short, 128",
       [&] {
         FirmwareFileRecipe recipe = good;
         // Types 1/1 take M1 and S1. M1 is whole, but only 2000 of the 3000 bytes of S1 are there.
         recipe.truncateTo = 128 + 5000 + 2000;
         Connect();
         Select(recipe);
       },
       "Incomplete file selected", true},
      {"set-2 image cut short, 128",
       [&] {
         FirmwareFileRecipe recipe = good;
         // Types 1/2 take M1 and S2. S2 lies last in the file, which ends one byte short of it:
         // 14,127 bytes instead of 14,128.
         recipe.truncateTo = 128 + 5000 + 3000 + 4000 + 1999;
         Connect({}, 1, 2);
         Select(recipe);
       },
       "Incomplete file selected", true},
      {"two claims that add up past 32 bits, 128",
       [&] {
         // Each claim fits in 32 bits, but their sum is 2^32, which a 32-bit addition would wrap
         // to 0. With no image data in the file, such a sum would make the bare header look
         // complete.
         FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 0x80000000u, 0x80000000u);
         for (auto& image : recipe.images) image.actualSize = 0;
         Connect();
         Select(recipe);
       },
       "Incomplete file selected", true},
      {"data shorter than the sizes, 64",
       [&] {
         FirmwareFileRecipe recipe = FileOf(HeaderForm::Header64, 5000, 3000);
         recipe.images[1].actualSize = 2999;
         Connect();
         Select(recipe);
       },
       "Incomplete file selected", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    window_.beeps.clear();
    window_.enabled[Control::Upgrade] = true;
    OnUpgrade(session);
    EXPECT_EQ(window_.message, c.message);
    EXPECT_EQ(window_.enabled[Control::Upgrade], c.upgradeEnabled);
    ExpectNothingSent();
    EXPECT_FALSE(ScratchLeft());
    // A refusal must also give the activity back, or the next case would be turned away as a
    // second run.
    EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
  }
  // Only the no-unit refusal empties the Device Status box.
  EXPECT_EQ(window_.LogOf("SetFieldText: 1074"), std::vector<std::string>{"SetFieldText: 1074 "});
}

// 2^32 - 1 bytes is the largest size that the unit (told 64 bits) and the
// image counts (32 bits) read alike: the check hands it to the unit, and the
// run refuses it only because the file does not hold that much. One byte
// more is too large for both, before anything is sent.
TEST_F(UpgradeFaultTest, TooLargeStartsAtFourGibibytes) {
  constexpr std::uint64_t kLargestCount = 0xFFFF'FFFF;
  // The cases below must use this constant and not a retyped literal: c.checkMessage == kAsk
  // further down compares two pointers, not two texts.
  constexpr const char* kAsk = "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
  struct Case {
    const char* name;
    HeaderForm form;
    std::size_t image;  // M1, S1
    std::uint64_t size;
    const char* checkMessage;
    const char* runMessage;
    RunOutcome outcome;
  };
  const Case cases[] = {
      {"mother of 2^32 - 1, 128", HeaderForm::Header128, 0, kLargestCount, kAsk, "Incomplete file selected",
       RunOutcome::IncompleteFile},
      {"mother of 2^32, 128", HeaderForm::Header128, 0, kLargestCount + 1, "File size too large",
       "File size too large", RunOutcome::FileTooLarge},
      {"slave of 2^32 - 1, 64", HeaderForm::Header64, 1, kLargestCount, kAsk, "Incomplete file selected",
       RunOutcome::IncompleteFile},
      {"slave of 2^32, 64", HeaderForm::Header64, 1, kLargestCount + 1, "File size too large",
       "File size too large", RunOutcome::FileTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirmwareFileRecipe recipe = FileOf(c.form, 5000, 3000);
    recipe.images[c.image].claimedSize = c.size;
    // Only 1000 bytes stand behind the claim, so no file of 4 GiB is needed. The file is therefore
    // incomplete in all four cases, and "File size too large" for 2^32 shows that the size limit
    // is tested before completeness.
    recipe.images[c.image].actualSize = 1000;
    Connect();
    Select(recipe);
    window_.beeps.clear();

    CheckSelectedFile(session, CheckVariant::Browse);
    EXPECT_EQ(window_.message, c.checkMessage);
    EXPECT_EQ(window_.enabled[Control::Upgrade], c.checkMessage == kAsk);
    EXPECT_EQ(Unit().toldOfFile, c.checkMessage == kAsk);

    // The check has left the button off for the sizes it refused. It is switched on again so that
    // the run's own refusal is what gets tested.
    window_.enabled[Control::Upgrade] = true;
    OnUpgrade(session);
    EXPECT_EQ(window_.message, c.runMessage);
    EXPECT_EQ(session.LastRunOutcome(), c.outcome);
    // ExpectNothingSent would not do here, because for 2^32 - 1 the check has already told the
    // unit of the file.
    EXPECT_FALSE(Unit().receiving);
    EXPECT_EQ(window_.lastStatus, "");
  }
}

TEST_F(UpgradeFaultTest, OnlyTheChosenImagesNeedToBeInTheFile) {
  // Set 2 is cut short, but a unit of types 1/1 takes set 1 only.
  FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000, 4000, 2000);
  // The file ends at byte 8138. Set 1 needs 128 + 5000 + 3000 = 8128 of them, which leaves 10
  // bytes of M2 and nothing of S2.
  recipe.truncateTo = 128 + 5000 + 3000 + 10;
  Connect();
  Select(recipe);
  OnUpgrade(session);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

TEST_F(UpgradeFaultTest, SizeChecksAfterTheAnnouncement) {
  struct Case {
    const char* name;
    FirmwareFileRecipe recipe;
    std::string message;
    bool bufferUntouched;  // the image was not read at all
  };
  FirmwareFileRecipe longer64 = FileOf(HeaderForm::Header64, 4'096'001, 0);
  // The limit applies to both images together: 1,000,000 + 24,001 = 1,024,001 is refused, whereas
  // the 600,000 + 424,000 = 1,024,000 bytes of AwkwardSizesReachTheUnitWhole still go through.
  const Case cases[] = {
      {"empty, 64", FileOf(HeaderForm::Header64, 0, 0), "Empty file selected", false},
      {"empty, 128", FileOf(HeaderForm::Header128, 0, 0), "Empty file selected", false},
      {"one byte too large, 64", FileOf(HeaderForm::Header64, 1'024'001, 0), "File size too large", false},
      {"one byte too large, 128", FileOf(HeaderForm::Header128, 1'000'000, 24'001), "File size too large", false},
      {"larger than a buffer, 128", FileOf(HeaderForm::Header128, 4'096'001, 0), "File size too large", true},
      {"larger than a buffer, 64", longer64, "File size too large", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    Select(c.recipe);
    // A marker that reading the image would overwrite. It has to be set after Select and before
    // the run to say anything about this run.
    session.image->imageBuffer[0] = 0xA5;
    window_.beeps.clear();

    OnUpgrade(session);

    EXPECT_EQ(window_.message, c.message);
    EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
    EXPECT_EQ(window_.lastStatus, "");
    EXPECT_FALSE(Unit().receiving);
    if (c.bufferUntouched) {
      EXPECT_EQ(session.image->imageBuffer[0], 0xA5);
    }
    // The scratch directory goes with the refusal too.
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(UpgradeFaultTest, AwkwardSizesReachTheUnitWhole) {
  struct Case {
    HeaderForm form;
    std::uint32_t mother;
    std::uint32_t slave;
    // A block carries 1008 image bytes and each image is rounded up by itself. 1001 + 2019 gives 1
    // + 3 = 4 blocks, and 600,000 + 424,000 gives 596 + 421 = 1017.
    std::uint32_t blocks;
  };
  const Case cases[] = {
      {HeaderForm::Header128, 100, 100, 2},      // both images in what blockCount calls one block
      {HeaderForm::Header128, 1500, 1500, 4},    // each image needs its own last block
      {HeaderForm::Header128, 1001, 2019, 4},    // not multiples of 4
      {HeaderForm::Header64, 1003, 3, 2},        // not multiples of 4
      {HeaderForm::Header64, 500, 0, 1},         // a single block
      {HeaderForm::Header64, 600'000, 424'000, 1017},  // the largest image
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(HeaderFormName(c.form)) + " " + std::to_string(c.mother) + "+" +
                 std::to_string(c.slave));
    const FirmwareFileRecipe recipe = FileOf(c.form, c.mother, c.slave);
    Connect();
    Select(recipe);
    // Window and session are shared by all cases. The log is emptied and the last percentage taken
    // back so that the checks below see this run only.
    window_.log.clear();
    session.transfer.lastPercent = 0;

    OnUpgrade(session);

    const auto [mother, slave] = ChosenImages(recipe, 1, 1);
    const UnitState unit = Unit();
    EXPECT_EQ(unit.mother, mother);
    EXPECT_EQ(unit.slave, slave);
    EXPECT_EQ(unit.blocks, c.blocks);
    EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
    EXPECT_EQ(window_.LogOf("SetProgressRange: "),
              std::vector<std::string>{"SetProgressRange: " + std::to_string(c.blocks)});
    // The percent box never passes 100 and reaches it with the last block.
    std::vector<std::string> percent = window_.LogOf("SetPercentText: ");
    // An assertion that stops the test, since the index size() - 3 would wrap around on a shorter
    // list. The 100 % line is third from the end because two more percent texts follow it.
    ASSERT_GE(percent.size(), 3u);
    EXPECT_EQ(percent[percent.size() - 3], "SetPercentText: 100 %");
    for (const auto& line : percent) {
      // The prefix "SetPercentText: " is 16 characters long. A line of just that length sets an
      // empty text, on which std::stoi would throw.
      if (line.size() > 16) {
        EXPECT_LE(std::stoi(line.substr(16)), 100) << line;
      }
    }
    // Positions count from 0, so the highest one allowed is blocks - 1; this prefix is 16
    // characters long too.
    for (const auto& line : window_.LogOf("SetProgressPos: "))
      EXPECT_LT(std::stoi(line.substr(16)), static_cast<int>(c.blocks)) << line;
  }
}

TEST_F(UpgradeFaultTest, NoSecondRunOrFileCheckWhileARunIsUnderWay) {
  Connect();
  // Select also changes the chosen path, so the order matters: other.bin is written first, and the
  // second call makes firmware.bin the file of the run.
  const fs::path other = Select(FileOf(HeaderForm::Header128, 1000, 500), "other.bin");
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  ASSERT_TRUE(backend_->RecordTranscript(dir_ / "transcript.txt"));
  window_.fileDialogAnswer = other.string();
  bool nested = false;
  window_.onPump = [&] {
    if (nested) return;
    // Set before the calls below, because any of them that pumped would enter this callback again
    // and nest without end.
    nested = true;
    // Announcing, or already transferring when the unit answered before
    // the wait's first pump.
    EXPECT_NE(session.CurrentActivity(), Activity::Idle);
    OnUpgrade(session);
    OnDeviceChange(session, DeviceEvent::Arrival);
    OnBrowseFile(session);
  };
  OnUpgrade(session);
  // The callback refers to locals of this test, so it is taken off the window before they go.
  window_.onPump = nullptr;
  ASSERT_TRUE(nested);
  EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
  backend_->RecordTranscript({});

  std::ifstream transcript(dir_ / "transcript.txt");
  int announcements = 0;
  int starts = 0;
  for (std::string line; std::getline(transcript, line);) {
    // rfind with position 0 is a prefix test, and its result adds 0 or 1. One announcement and one
    // start in the whole transcript mean that the nested calls sent neither.
    announcements += line.rfind("out 0103", 0) == 0;
    starts += line.rfind("out 0102", 0) == 0;
  }
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(window_.fileDialogs.empty());
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

// The composed image is kept in a private directory of the run: whatever
// the working directory holds under the scratch file's name stays the
// user's.
TEST_F(UpgradeFaultTest, TheWorkingDirectoryIsLeftAsItWas) {
  struct Case {
    const char* name;
    std::function<bool()> plant;  // false: the case cannot be played here (Wine)
  };
  const Case cases[] = {
      {"the user's own final.bin",
       [] { return WriteFileBytes("final.bin", std::vector<std::uint8_t>{'m', 'i', 'n', 'e'}); }},
      {"a link under that name",
       [] {
         WriteFileBytes("victim.bin", std::vector<std::uint8_t>{'k', 'e', 'e', 'p'});
         std::error_code noLinks;  // Wine makes no symbolic links
         // A run that wrote to final.bin in the working directory would write through this link
         // into victim.bin, whose content is read after the loop. victim.bin is written before the
         // link is tried, so that last check also holds where no link can be made.
         fs::create_symlink("victim.bin", "final.bin", noLinks);
         return !noLinks;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000);
    Connect();
    Select(recipe);
    std::error_code ignored;
    // Clears away what the previous case planted, since create_symlink fails on a name that
    // exists. Removing a link leaves its target alone.
    fs::remove("final.bin", ignored);
    if (!c.plant()) continue;
    // symlink_status does not follow links, so a link replaced by a regular file would show as a
    // changed type.
    const auto before = fs::symlink_status("final.bin", ignored).type();

    OnUpgrade(session);

    EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
    EXPECT_EQ(Unit().mother, ChosenImages(recipe, 1, 1).first);
    EXPECT_EQ(fs::symlink_status("final.bin", ignored).type(), before);
    // ScratchLeft() is no use here, as it would also count the planted final.bin.
    EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  }
  EXPECT_EQ(ReadText("victim.bin"), "keep");
}

// Nor does a working directory without write access. Root writes there
// whatever the permission bits say, so a root run plays the case again as
// an ordinary user.
TEST_F(UpgradeFaultTest, AWorkingDirectoryWithoutWriteAccessDoesNotMatter) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite and test name joined by a dot is the form in which GoogleTest selects a single test. A
  // returned status means the case has been played by the other user, and this process only
  // reports it; without one, the test goes on here.
  if (const std::optional<int> status =
          RerunAsNobody(std::string(test->test_suite_name()) + "." + test->name())) {
    EXPECT_EQ(*status, 0) << "the run as the user nobody failed (its output is above)";
    return;
  }
  if (!DirectoryPermissionsBindThisUser()) GTEST_SKIP() << "directory permission bits bind no user here";

  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000);
  Connect();
  Select(recipe);
  // Comes after Select, which still has to write the firmware file here. The runtime directory
  // below keeps its own permissions, so the scratch directory can still be made, and TearDown
  // gives the owner write access back before deleting.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  // The directory is closed to this user indeed.
  EXPECT_FALSE(WriteFileBytes(dir_ / "probe.bin", std::vector<std::uint8_t>{1}));

  OnUpgrade(session);

  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  EXPECT_EQ(Unit().mother, ChosenImages(recipe, 1, 1).first);
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
}

TEST_F(UpgradeFaultTest, ScratchDirectoryThatCannotBeMadeEndsTheRun) {
  Connect();
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  SetScratchParent(UnusableScratchParent(dir_));
  window_.beeps.clear();
  OnUpgrade(session);
  // The scratch parent is set outside the session, so the usual one is put back as soon as the run
  // is over.
  SetScratchParent(dir_ / "runtime");
  EXPECT_EQ(window_.message, "Cannot write final.bin");
  EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
  EXPECT_FALSE(Unit().receiving);
}

TEST_F(UpgradeFaultTest, LongPathIsTakenWhole) {
  fs::path deep = dir_;
  for (char c : std::string("abcd")) deep /= std::string(120, c);
  fs::create_directories(deep);
  // Four directories of 120 characters and a file name of 170 add up to 655 with their separators,
  // before dir_ is counted. Only the path as a whole is long; each single name stays below the
  // usual limit of 255.
  const fs::path name = deep / (std::string(150, 'f') + " Target Software.bin");
  ASSERT_GT(name.string().size(), 600u);
  Connect();
  // Joining an absolute path with / drops the left side, so dir_ / name in Select yields this very
  // path.
  Select(FileOf(HeaderForm::Header128, 5000, 3000), name);
  OnUpgrade(session);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

}  // namespace
}  // namespace tavix::testing
