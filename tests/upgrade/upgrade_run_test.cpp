// SPDX-License-Identifier: MIT
// Whole upgrade runs against the simulated unit: what reaches the unit, the
// window's steps, the result sentences and every way a transfer can end.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "session/dialog_handlers.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

std::vector<int> Percentages(const RecordingWindow& window) {
  std::vector<int> values;
  for (const auto& line : window.LogOf("SetPercentText: ")) {
    const std::string text = line.substr(16);
    if (!text.empty()) values.push_back(std::stoi(text));
  }
  return values;
}

class UpgradeRunTest : public UpgradeFixture {};

TEST_F(UpgradeRunTest, EveryPairingOfBothFormsReachesTheUnitUnchanged) {
  struct Case {
    HeaderForm form;
    int motherType;
    int slaveType;
    std::string version;
    std::uint32_t blocks;
  };
  // The sentence names the version of the set the mother type chose, the
  // one the box shows and the announcement carries. Blocks: each image in
  // blocks of its own, 1008 bytes each (3001 bytes: 3, 2021: 3, 1234: 2,
  // 999: 1), and never fewer than one more than the whole image fills
  // (4235 bytes fill 4, 4000 fill 3, 3255 fill 3, 3020 fill 2).
  const Case cases[] = {
      {HeaderForm::Header128, 1, 1, "01.00.00", 5}, {HeaderForm::Header128, 1, 2, "01.00.00", 4},
      {HeaderForm::Header128, 2, 1, "02.00.00", 5}, {HeaderForm::Header128, 2, 2, "02.00.00", 4},
      {HeaderForm::Header64, 1, 1, "01.00.00", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(HeaderFormName(c.form)) + " types " + std::to_string(c.motherType) + "/" +
                 std::to_string(c.slaveType));
    // Sizes that are not multiples of 4 nor of 1008.
    const FirmwareFileRecipe recipe = FileOf(c.form, 3001, 1234, 2021, 999);
    Connect({}, c.motherType, c.slaveType);
    Select(recipe);
    window_.log.clear();
    window_.beeps.clear();

    OnUpgrade(session);

    const auto [mother, slave] = ChosenImages(recipe, c.motherType, c.slaveType);
    const UnitState unit = Unit();
    EXPECT_EQ(unit.mother, mother);
    EXPECT_EQ(unit.slave, slave);
    EXPECT_EQ(unit.blocks, c.blocks);
    EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", c.version));
    EXPECT_EQ(window_.Messages(), (std::vector<std::string>{" ", kFirmwareStatus,
                                                            "Device upgrade has been completed.", kConnectNote}));
    EXPECT_EQ(window_.beeps, (std::vector<std::string>{"done", "error"}));
    EXPECT_EQ(window_.focus, FocusTarget::LastStatus);
    const std::vector<int> percent = Percentages(window_);
    ASSERT_FALSE(percent.empty());
    EXPECT_TRUE(std::is_sorted(percent.begin(), percent.end()));
    EXPECT_EQ(percent.back(), 100);
    EXPECT_FALSE(ScratchLeft());
    EXPECT_FALSE(session.UpgradeInProgress());
    EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
  }
}

TEST_F(UpgradeRunTest, SuccessfulRunTakesItsWindowStepsInOrder) {
  // 2016 + 1008 bytes: blockCount 3, four blocks, the last one only padding.
  Connect();
  Select(FileOf(HeaderForm::Header128, 2016, 1008, 500, 500));
  window_.log.clear();

  OnUpgrade(session);

  const std::vector<std::string> expected = {
      "SetFieldText: 1075 Firmware Upgrade",
      "SetFieldText: 1071 01.00.00",
      "ShowMessage:  ",
      "SetProgressPos: 0",
      "SetProgressRange: 4",
      "SetControlEnabled: 1019 0",
      "SetControlEnabled: 1020 0",
      "SetControlEnabled: 1 0",
      "SetControlEnabled: 1021 1",
      std::string("ShowMessage: ") + kFirmwareStatus,
      "SetPercentTabStop: 1",
      // Block 0 shows nothing: 0 % equals the initial lastPercent.
      "SetProgressPos: 1",
      "SetPercentText: 33 %",
      "SetProgressPos: 2",
      "SetPercentText: 66 %",
      "SetProgressPos: 3",
      "SetPercentText: 100 %",
      // The result stage, told to the window as such.
      "ReportingResult: 1",
      "SetPercentText: 100 %",
      "ShowMessage: Device upgrade has been completed.",
      "DoneBeep",
      "SetControlEnabled: 1019 1",
      "SetControlEnabled: 1021 0",
      "SetControlEnabled: 1 1",
  };
  ASSERT_GE(window_.log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(window_.log.begin(), window_.log.begin() + expected.size()), expected);
  // Then the waiting-for-a-unit state, the sentence and the focus.
  const std::vector<std::string> tail(window_.log.end() - 3, window_.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ShowLastStatus: " + Success("SN000123", "01.02.03", "01.00.00"),
                                            "SetFocus: LastStatus", "ReportingResult: 0"}));
  EXPECT_FALSE(session.unit.deviceReady);
  EXPECT_EQ(window_.percentText, "");
  // The boxes the run filled are empty again: no unit is ready for them.
  EXPECT_EQ(window_.fields[Field::UpgradeMode], "");
  EXPECT_EQ(window_.fields[Field::FileSoftwareVersion], "");
  EXPECT_EQ(Unit().blocks, 4u);
}

TEST_F(UpgradeRunTest, TraceLinesOfBothForms) {
  Connect();
  Select(FileOf(HeaderForm::Header128, 3001, 1234, 2021, 999));
  OnUpgrade(session);
  EXPECT_EQ(Traces(), (std::vector<std::string>{
                          "\ntovin Auth: KV-40-01\n",
                          "\ntovin Size M1: 3001\n",
                          "\ntovin Size S1: 1234\n",
                          "\ntovin Size M2: 2021\n",
                          "\ntovin Size S2: 999\n",
                          "\ntovin Success 4 combination! \ntovin SoF, SoM SoS: 4235 3001 1234\n",
                          "\nHeader Size of final Size: 3001 1234 2021 999\n",
                      }));

  Connect();
  // 100 bytes more than the two sizes: the whole rest of the file is the image.
  FirmwareFileRecipe recipe = FileOf(HeaderForm::Header64, 2500, 1000);
  recipe.images[1].actualSize = 1100;
  Select(recipe);
  { std::lock_guard lock(traceMutex_); traces_.clear(); }
  OnUpgrade(session);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"\nHeader Size of final Size: 2500 1000\n",
                                                "\nHeader Size of new Size: 2600 1100\n",
                                                "\ntovin SoFS: 3600\n"}));

  // "%ld" is a 32-bit long: a claim of 2^31 bytes prints negative (the run
  // then refuses the file, which holds none of it).
  FirmwareFileRecipe huge = FileOf(HeaderForm::Header128, 0x80000000u, 1000);
  huge.images[0].actualSize = 0;
  Connect();
  Select(huge);
  { std::lock_guard lock(traceMutex_); traces_.clear(); }
  OnUpgrade(session);
  const std::vector<std::string> traces = Traces();
  ASSERT_GE(traces.size(), 2u);
  EXPECT_EQ(traces[1], "\ntovin Size M1: -2147483648\n");
}

TEST_F(UpgradeRunTest, TagDecidesModeBoxAndStatusText) {
  struct Case {
    const char* tag;
    std::string modeBox;
    std::string status;  // the message once the transfer runs
  };
  const Case cases[] = {
      {"KV-40-01", "Firmware Upgrade", kFirmwareStatus},
      {"KV40AU01", "Firmware Upgrade", "Upgrading firmware... ( Please do not unplug the cable )"},
      {"KV-40-02", "", " "},  // no mode: the message area keeps its text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 3000, 1000);
    recipe.tag1 = FixedField(c.tag);
    recipe.tag2 = FixedField("KV40AU01");  // never compared
    Connect();
    Select(recipe);
    window_.log.clear();
    OnUpgrade(session);
    EXPECT_EQ(window_.log.front(), "SetFieldText: 1075 " + c.modeBox);
    const std::vector<std::string> messages = window_.Messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[messages.size() - 3], c.status);
    EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  }
}

TEST_F(UpgradeRunTest, AnnouncementCarriesTheChosenSets) {
  // 128-byte header, mother of set 1 and slave of set 2: the tag and version
  // blocks are set 1's 16 stored bytes.
  FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 3000, 1000, 2000, 1500);
  recipe.tag1 = FixedField("KV-40-01ABCDEFGH");
  recipe.version1 = FixedField("01.00.00.05xyz");
  Connect({}, 1, 2);
  Select(recipe);
  OnUpgrade(session);
  Bytes facts = Unit().facts;
  ASSERT_GE(facts.size(), 60u);
  const Bytes expected128 = [&] {
    Bytes b = {0x01, 0x03, 0xFF, 0xFF, 0xB8, 0x0B, 0, 0, 0, 0, 0, 0, 0xDC, 0x05, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), recipe.images[0].appAddress.begin(), recipe.images[0].appAddress.end());
    b.insert(b.end(), recipe.images[3].appAddress.begin(), recipe.images[3].appAddress.end());
    b.insert(b.end(), recipe.tag1.begin(), recipe.tag1.end());
    b.insert(b.end(), recipe.version1.begin(), recipe.version1.end());
    return b;
  }();
  EXPECT_EQ(Bytes(facts.begin(), facts.begin() + 60), expected128);
  // The box shows this file's own text of the chosen set, never characters
  // an earlier check left behind it.
  EXPECT_EQ(window_.LogOf("SetFieldText: 1071").front(), "SetFieldText: 1071 01.00.00.05xyz");

  // 64-byte header: the single set, a tag of 8 characters and 8 zero bytes,
  // the version text padded with zero bytes.
  FirmwareFileRecipe recipe64 = FileOf(HeaderForm::Header64, 1500, 700);
  recipe64.version1 = FixedField("01.02.03.04");
  Connect({}, 2, 2);
  Select(recipe64);
  session.file.side1Version[14] = session.file.side1Version[15] = 'Z';  // left by an earlier check
  OnUpgrade(session);
  facts = Unit().facts;
  ASSERT_GE(facts.size(), 60u);
  Bytes expected64 = {0x01, 0x03, 0xFF, 0xFF, 0xDC, 0x05, 0, 0, 0, 0, 0, 0, 0xBC, 0x02, 0, 0, 0, 0, 0, 0};
  expected64.insert(expected64.end(), recipe64.images[0].appAddress.begin(), recipe64.images[0].appAddress.end());
  expected64.insert(expected64.end(), recipe64.images[1].appAddress.begin(), recipe64.images[1].appAddress.end());
  const TagField tag = FixedField("KV-40-01");
  expected64.insert(expected64.end(), tag.begin(), tag.end());
  const VersionField version = FixedField("01.02.03.04");
  expected64.insert(expected64.end(), version.begin(), version.end());
  EXPECT_EQ(Bytes(facts.begin(), facts.begin() + 60), expected64);
}

// The slave type chooses the version text of the check's own request, the
// mother type the set an upgrade sends: the box shows the latter from the
// check on, and the run sends and names the very version shown.
TEST_F(UpgradeRunTest, TheVersionShownIsTheVersionSentAndNamed) {
  FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 3000, 1000, 2000, 1500);
  recipe.version1 = FixedField("01.00.00");
  recipe.version2 = FixedField("02.00.00");
  Connect({}, 1, 2);
  window_.fileDialogAnswer = Select(recipe).string();
  OnBrowseFile(session);
  const Bytes checkFacts = Unit().facts;
  ASSERT_GE(checkFacts.size(), 60u);
  EXPECT_EQ(Bytes(checkFacts.begin() + 44, checkFacts.begin() + 52), Bytes({'0', '2', '.', '0', '0', '.', '0', '0'}));

  OnUpgrade(session);
  for (const std::string& shown : window_.LogOf("SetFieldText: 1071")) {
    if (shown != "SetFieldText: 1071 ") {
      EXPECT_EQ(shown, "SetFieldText: 1071 01.00.00");
    }
  }
  const Bytes runFacts = Unit().facts;
  ASSERT_GE(runFacts.size(), 60u);
  EXPECT_EQ(Bytes(runFacts.begin() + 44, runFacts.begin() + 52), Bytes({'0', '1', '.', '0', '0', '.', '0', '0'}));
  EXPECT_EQ(window_.lastStatus, "Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.00.00\".");
}

// A unit with the old boot loader reads bytes 20 to 27 of the file facts as
// the tag: it takes the short facts of the automatic check, refuses the full
// ones of a Browse check, and the run tells it of the file the way its
// check did, so the file it accepted is the file it gets.
TEST_F(UpgradeRunTest, AnOldBootLoaderIsAnnouncedTheFileTheWayItsCheckToldIt) {
  struct Case {
    const char* name;
    CheckVariant check;
    const char* checkMessage;
    bool upgraded;
  };
  const Case cases[] = {
      {"automatic check", CheckVariant::Automatic,
       "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.", true},
      {"Browse check", CheckVariant::Browse, "Warning: Invalid File", false},
  };
  const TagField tag = FixedField("KV-40-01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile unit;
    unit.motherBootVersion = "00.00.03";
    Connect(unit, 0, 1);
    session.unit.DeviceIdentity.motherBootVersion = "00.00.03";
    session.file.lastCheckedPath.clear();
    const fs::path path = Select(FileOf(HeaderForm::Header64, 1500, 700), "Target Software.bin");
    window_.fileDialogAnswer = path.string();
    if (c.check == CheckVariant::Automatic)
      AutoCheckFile(session);
    else
      OnBrowseFile(session);
    EXPECT_EQ(window_.message, c.checkMessage);

    OnUpgrade(session);
    const UnitState state = Unit();
    ASSERT_GE(state.facts.size(), 28u);
    EXPECT_EQ(Bytes(state.facts.begin() + 20, state.facts.begin() + 28) == Bytes(tag.begin(), tag.begin() + 8),
              c.upgraded);
    EXPECT_EQ(session.LastRunOutcome(), c.upgraded ? RunOutcome::Success : RunOutcome::FileRefused);
    EXPECT_EQ(state.blocks, c.upgraded ? 3u : 0u);
  }
}

TEST_F(UpgradeRunTest, SendAgainDoesNotCountAndSequenceWraps) {
  // 299 blocks (199 of the mother image, 100 of the slave image): the
  // numbers wrap after 255; two blocks are asked for again, one of them
  // after the wrap.
  SimUnitProfile unit;
  unit.blocks = {{3, BlockFault::Resend}, {270, BlockFault::Resend}};
  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 200'000, 100'000);
  Connect(unit);
  Select(recipe);
  OnUpgrade(session);
  const auto [mother, slave] = ChosenImages(recipe, 1, 1);
  const UnitState state = Unit();
  EXPECT_EQ(state.mother, mother);
  EXPECT_EQ(state.slave, slave);
  EXPECT_EQ(state.blocks, 299u + 2u);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  const std::vector<int> percent = Percentages(window_);
  EXPECT_TRUE(std::is_sorted(percent.begin(), percent.end()));
  EXPECT_LE(percent.back(), 100);
}

// The unit may ask for one block again nine times in a row and still get
// it; its tenth "send again" for that block ends the transfer as an upload
// failure, with no eleventh try. The count starts over at each block the
// unit takes.
TEST_F(UpgradeRunTest, TheTenthSendAgainForOneBlockEndsTheTransfer) {
  // Each rule answers one block received: rules at consecutive indexes ask
  // for the same block again that many times in a row.
  const auto inARow = [](std::uint32_t from, std::uint32_t count) {
    std::vector<BlockFaultRule> rules;
    for (std::uint32_t at = from; at < from + count; ++at) rules.push_back({at, BlockFault::Resend});
    return rules;
  };
  const auto joined = [](std::vector<BlockFaultRule> a, const std::vector<BlockFaultRule>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::vector<BlockFaultRule> rules;
    bool upgraded;
    std::uint32_t blocks;  // blocks the unit received
  };
  // 5000 + 3000 bytes: 8 blocks. Block 2 is asked for again; in the last
  // case block 3 after it too, from index 12 (block 2's tenth sending, at
  // index 11, is taken).
  const Case cases[] = {
      {"nine in a row", inARow(2, 9), true, 8 + 9},
      {"ten in a row", inARow(2, 10), false, 2 + 10},
      {"nine for a block, nine for the next", joined(inARow(2, 9), inARow(12, 9)), true, 8 + 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile unit;
    unit.blocks = c.rules;
    const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000);
    Connect(unit);
    Select(recipe);

    OnUpgrade(session);

    const UnitState state = Unit();
    EXPECT_EQ(state.blocks, c.blocks);
    if (c.upgraded) {
      const auto [mother, slave] = ChosenImages(recipe, 1, 1);
      EXPECT_TRUE(state.mother == mother) << "the mother image differs";
      EXPECT_TRUE(state.slave == slave) << "the slave image differs";
      EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
      EXPECT_EQ(session.LastRunOutcome(), RunOutcome::Success);
    } else {
      EXPECT_EQ(window_.message, kUploadFailed);
      EXPECT_EQ(window_.lastStatus, Failure("SN000123", "01.02.03", "01.00.00"));
      EXPECT_EQ(session.LastRunOutcome(), RunOutcome::UploadFailed);
    }
  }
}

TEST_F(UpgradeRunTest, FailedTransfersEndWithTheFailureSentence) {
  struct Case {
    const char* name;
    HeaderForm form;
    std::function<void(SimUnitProfile&)> fault;
    std::string message;
    bool anyBlock;
    std::optional<AnswerWaitKind> timesOut;  // the wait the fault ends by its time-out
  };
  const Case cases[] = {
      {"silent at start", HeaderForm::Header128, [](SimUnitProfile& u) { u.startAnswers = false; },
       "Communication error: Reset the device and try again", false, AnswerWaitKind::StartUpgrade},
      {"silent at a block, 128", HeaderForm::Header128,
       [](SimUnitProfile& u) { u.blocks = {{2, BlockFault::Silent}}; }, kBlockTimeout128, true,
       AnswerWaitKind::ImageBlock},
      {"silent at a block, 64", HeaderForm::Header64,
       [](SimUnitProfile& u) { u.blocks = {{2, BlockFault::Silent}}; }, kBlockTimeout64, true,
       AnswerWaitKind::ImageBlock},
      {"upload failed", HeaderForm::Header128, [](SimUnitProfile& u) { u.blocks = {{2, BlockFault::Fail}}; },
       kUploadFailed, true, std::nullopt},
      {"unplugged", HeaderForm::Header128, [](SimUnitProfile& u) { u.blocks = {{2, BlockFault::Unplug}}; },
       kBlockTimeout128, true, AnswerWaitKind::ImageBlock},
      // Ten "send again" answers in a row end the transfer.
      {"send again forever", HeaderForm::Header64,
       [](SimUnitProfile& u) { u.blocks = {{2, BlockFault::ResendForever}}; }, kUploadFailed, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.SetWaitScale(kAnsweredWaitScale);
    SimUnitProfile unit;
    c.fault(unit);
    Connect(unit);
    Select(FileOf(c.form, 5000, 3000));
    window_.beeps.clear();
    window_.onPump = nullptr;
    window_.onLog = nullptr;
    // Every fault is at block 2.
    if (c.timesOut == AnswerWaitKind::ImageBlock) TimeOutFromBlock(2);
    // The announcement has been answered once the bar gets its range; the
    // start's wait begins after it.
    if (c.timesOut == AnswerWaitKind::StartUpgrade)
      window_.onLog = [this](const std::string& line) {
        if (line.rfind("SetProgressRange", 0) == 0) TimeOutAfter(session, AnswerWaitKind::StartUpgrade, kSilentWait);
      };

    OnUpgrade(session);
    window_.onPump = nullptr;
    window_.onLog = nullptr;

    EXPECT_EQ(window_.message, c.message);
    EXPECT_EQ(window_.lastStatus, c.anyBlock ? Failure("SN000123", "01.02.03", "01.00.00")
                                             : FailureNothingSent("SN000123", "01.02.03", "01.00.00"));
    EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
    EXPECT_EQ(Unit().blocks > 0, c.anyBlock);
    EXPECT_TRUE(session.unit.deviceReady);
    EXPECT_TRUE(window_.enabled[Control::Cancel]);
    EXPECT_FALSE(window_.enabled[Control::BrowseFile]);
    EXPECT_FALSE(window_.enabled[Control::Upgrade]);
    EXPECT_FALSE(window_.enabled[Control::PathEdit]);
    EXPECT_EQ(window_.focus, FocusTarget::LastStatus);
    EXPECT_FALSE(ScratchLeft());
    EXPECT_FALSE(session.UpgradeInProgress());
  }
}

TEST_F(UpgradeRunTest, NothingGoesFurtherUnlessTheRunsAnnouncementIsAccepted) {
  // The message stays as it is; a refused file's reason follows it.
  const std::string refused = "The device checked this file and refused it. No firmware was sent to the device.";
  struct Case {
    const char* name;
    std::function<void(SimUnitProfile&, FirmwareFileRecipe&)> setUp;
    std::string message;
    bool toldOfFile;
    std::string reason;
  };
  const Case cases[] = {
      {"malformed set-2 version", [](SimUnitProfile&, FirmwareFileRecipe& r) { r.version2 = FixedField("02.00-00"); },
       "Warning: Invalid File", false,
       "This file cannot be firmware: its version is not written as a version number. No firmware was sent to the "
       "device."},
      {"refused", [](SimUnitProfile& u, FirmwareFileRecipe&) { u.validateVerdict = 0x00; }, "Warning: Invalid File",
       true, refused},
      {"accepted at the check, refused at the run",
       [](SimUnitProfile& u, FirmwareFileRecipe&) { u.validateVerdict.answers = {0x11, 0x00}; },
       "Warning: Invalid File", true, refused},
      {"an unknown verdict", [](SimUnitProfile& u, FirmwareFileRecipe&) { u.validateVerdict = 0x42; },
       "The device did not accept the file. Nothing was sent.", true, ""},
      {"silent", [](SimUnitProfile& u, FirmwareFileRecipe&) { u.validateVerdict = std::nullopt; },
       "Please reset the device in upgrade mode first", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile unit;
    FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 5000, 3000);
    c.setUp(unit, recipe);
    // Only the silent unit's announcement is meant to time out, and it is
    // the run's first wait.
    if (!unit.validateVerdict.At(0))
      TimeOutAfter(session, AnswerWaitKind::UpgradeAnnouncement, kSilentWait);
    else
      session.SetWaitScale(kAnsweredWaitScale);
    Connect(unit);
    Select(recipe);
    if (c.name == std::string("accepted at the check, refused at the run"))
      CheckSelectedFile(session, CheckVariant::Browse);
    window_.beeps.clear();

    OnUpgrade(session);

    const UnitState state = Unit();
    EXPECT_EQ(state.toldOfFile, c.toldOfFile);
    EXPECT_FALSE(state.receiving);
    EXPECT_EQ(state.blocks, 0u);
    EXPECT_EQ(window_.message, c.message);
    EXPECT_EQ(window_.messageReason, c.reason);
    EXPECT_EQ(window_.beeps, std::vector<std::string>{"error"});
    EXPECT_EQ(window_.lastStatus, FailureNothingSent("SN000123", "01.02.03", "01.00.00"));
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(UpgradeRunTest, EnterWithATypedPathAnnouncesThatFile) {
  // The file checked and accepted was another one: the typed file is told to
  // the unit with its own sizes and version, and only its acceptance sends it.
  Connect();
  Select(FileOf(HeaderForm::Header128, 9000, 100), "checked.bin");
  FirmwareFileRecipe typed = FileOf(HeaderForm::Header64, 1500, 700);
  typed.version1 = FixedField("03.04.05");
  const fs::path typedPath = dir_ / "typed.bin";
  ASSERT_TRUE(WriteFileBytes(typedPath, BuildFirmwareFile(typed)));
  window_.pathText = typedPath.string();

  OnOK(session);

  const UnitState unit = Unit();
  ASSERT_GE(unit.facts.size(), 60u);
  EXPECT_EQ(unit.facts[4], 0xDC);  // 1500, the typed file's mother size
  EXPECT_EQ(unit.facts[12], 0xBC);  // 700
  const auto [mother, slave] = ChosenImages(typed, 1, 1);
  EXPECT_EQ(unit.mother, mother);
  EXPECT_EQ(unit.slave, slave);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "03.04.05"));

  // A typed file with a malformed version text goes nowhere.
  typed.version1 = FixedField("3.4.5");
  ASSERT_TRUE(WriteFileBytes(typedPath, BuildFirmwareFile(typed)));
  Connect();
  OnOK(session);
  EXPECT_FALSE(Unit().toldOfFile);
  EXPECT_FALSE(Unit().receiving);
  EXPECT_EQ(window_.message, "Warning: Invalid File");
}

// Actions a user takes while the run pumps: Cancel, closing the window, or
// a device event that clears deviceReady. The unit leaves the request in
// question unanswered, so the wait can end only by its early stop (a
// time-out would show its own message).
TEST_F(UpgradeRunTest, StopsFromInsideThePumps) {
  struct Case {
    const char* name;
    bool duringBlocks;  // else during the start wait
    std::function<void()> act;
    std::string message;
    bool pathEnabled;
    bool cancelEnabled;
  };
  const Case cases[] = {
      {"cancel while starting", false, [this] { OnCancelUpgrade(session); }, kDiscontinued, true, true},
      {"cancel during blocks", true, [this] { OnCancelUpgrade(session); }, kDiscontinued, true, false},
      {"window closing", true, [this] { BeginClosing(session); }, kFirmwareStatus, false, true},
      {"device no longer ready", true, [this] { session.unit.deviceReady = false; }, kFirmwareStatus, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session of its own for each run: a closed one stays closing.
    RenewSession();
    SimUnitProfile unit;
    if (c.duringBlocks)
      unit.blocks = {{3, BlockFault::Silent}};
    else
      unit.startAnswers = false;
    Connect(unit);
    Select(FileOf(HeaderForm::Header128, 10'000, 5'000));
    bool acted = false;
    window_.onPump = [&] {
      if (acted || !session.UpgradeInProgress()) return;
      if (c.duringBlocks && Unit().blocks < 3) return;
      acted = true;
      c.act();
    };

    OnUpgrade(session);
    window_.onPump = nullptr;

    EXPECT_TRUE(acted);
    EXPECT_EQ(window_.message, c.message);
    EXPECT_EQ(window_.lastStatus, c.duringBlocks ? Failure("SN000123", "01.02.03", "01.00.00")
                                                 : FailureNothingSent("SN000123", "01.02.03", "01.00.00"));
    // Block 3 may still be on its way to the unit when the run has ended.
    const std::uint32_t blocks = Unit().blocks;
    EXPECT_GE(blocks, c.duringBlocks ? 3u : 0u);
    EXPECT_LE(blocks, c.duringBlocks ? 4u : 0u);
    EXPECT_EQ(window_.enabled[Control::PathEdit], c.pathEnabled);
    EXPECT_EQ(window_.enabled[Control::Cancel], c.cancelEnabled);
    EXPECT_FALSE(window_.enabled[Control::Upgrade]);
    EXPECT_FALSE(ScratchLeft());
    EXPECT_FALSE(session.UpgradeInProgress());
  }
}

// Esc or the close box inside any wait: the wait ends at its next pump, the
// exit request is the last report the unit gets, and the operation returns
// after the close's one second, long before the wait would have timed out.
TEST_F(UpgradeRunTest, ClosingTheWindowEndsEveryWaitAndOnlyTheExitFollows) {
  struct Case {
    const char* name;
    std::function<void(SimUnitProfile&)> silence;
    std::function<void()> operation;
  };
  const Case cases[] = {
      {"file check", [](SimUnitProfile& u) { u.validateVerdict = std::nullopt; },
       [this] { CheckSelectedFile(session, CheckVariant::Browse); }},
      {"announcement", [](SimUnitProfile& u) { u.validateVerdict = std::nullopt; }, [this] { OnUpgrade(session); }},
      {"start", [](SimUnitProfile& u) { u.startAnswers = false; }, [this] { OnUpgrade(session); }},
      {"blocks", [](SimUnitProfile& u) { u.blocks = {{3, BlockFault::Silent}}; }, [this] { OnUpgrade(session); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A window of its own for each case: a closed one stays closing.
    RenewSession();
    // The shortest of these waits, the file check's, would time out after
    // 21 s; the transfer loop meets the close before block 3 is sent.
    session.SetWaitScale(2.0);
    SimUnitProfile unit;
    c.silence(unit);
    Connect(unit);
    Select(FileOf(HeaderForm::Header128, 10'000, 5'000));
    const fs::path transcript = dir_ / (std::string(c.name) + ".txt");
    ASSERT_TRUE(backend_->RecordTranscript(transcript));
    std::chrono::steady_clock::time_point closed{};
    window_.onPump = [&] {
      if (closed != std::chrono::steady_clock::time_point{} || (c.name == std::string("blocks") && Unit().blocks < 3))
        return;
      closed = std::chrono::steady_clock::now();
      OnCancel(session);
    };

    c.operation();
    const auto returned = std::chrono::steady_clock::now();
    window_.onPump = nullptr;

    ASSERT_NE(closed, std::chrono::steady_clock::time_point{});
    // Half the shortest time-out: a wait that ran on after the close would
    // take more than twice this, a healthy one the close's second.
    EXPECT_LT(returned - closed, std::chrono::seconds(10));
    session.channel.StopThreads();
    backend_->RecordTranscript({});
    std::vector<std::string> sent;
    std::istringstream lines(ReadText(transcript));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("out ", 0) == 0) sent.push_back(line.substr(4, 4));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "0104");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "0104"), 1);
    EXPECT_FALSE(ScratchLeft());
  }
}

TEST_F(UpgradeRunTest, ACancelFromBeforeTheRunIsForgotten) {
  // Cancel stays enabled after a failed run; a click on it then belongs to
  // no run, and the next run goes through.
  Connect();
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  OnCancelUpgrade(session);
  OnUpgrade(session);
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

TEST_F(UpgradeRunTest, TabPressedBeforeTheTransferPumpsTheWindowAtTheFirstBlock) {
  Connect();
  Select(FileOf(HeaderForm::Header128, 5000, 3000));
  session.window.TabPressed = 1;
  OnUpgrade(session);
  EXPECT_EQ(window_.windowPumps, 1);
  EXPECT_EQ(session.window.TabPressed, 0);
  EXPECT_TRUE(window_.percentTabStop);
}

TEST_F(UpgradeRunTest, LastPercentCarriesOverToTheNextRun) {
  // Eleven blocks, 10 % each; the first run stops at block 5, which the
  // unit fails.
  SimUnitProfile unit;
  unit.blocks = {{5, BlockFault::Fail}};
  Connect(unit);
  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 10'080, 0);
  Select(recipe);
  OnUpgrade(session);
  EXPECT_EQ(window_.percentText, "50 %");
  EXPECT_EQ(window_.LogOf("SetPercentText: 0 %").size(), 0u);

  Connect();
  Select(recipe);
  window_.log.clear();
  OnUpgrade(session);
  const auto percent = window_.LogOf("SetPercentText: ");
  ASSERT_FALSE(percent.empty());
  EXPECT_EQ(percent.front(), "SetPercentText: 0 %");
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
}

TEST_F(UpgradeRunTest, ResultSentenceNamesTheUnit) {
  struct Case {
    bool serialMissing;
    std::string software;
    std::string sentence;
  };
  const Case cases[] = {
      {true, "01.02.03", Success("NA", "01.02.03", "01.00.00")},
      {false, "   NA   ",
       "Device \"SN000123\" successfully upgraded to version \"01.00.00\". No software was previously loaded on "
       "the unit."},
      {false, "0000000NA",
       "Device \"SN000123\" successfully upgraded to version \"01.00.00\". No software was previously loaded on "
       "the unit."},
      {false, "01.02.03NA", Success("SN000123", "01.02.03NA", "01.00.00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.software);
    Connect();
    session.unit.DeviceIdentity.serialMissing = c.serialMissing;
    if (c.serialMissing) session.unit.DeviceIdentity.serialNumber = "      NA       ";
    session.unit.DeviceIdentity.softwareVersion = c.software;
    Select(FileOf(HeaderForm::Header128, 1000, 500));
    OnUpgrade(session);
    EXPECT_EQ(window_.lastStatus, c.sentence);
  }
}

}  // namespace
}  // namespace tavix::testing
