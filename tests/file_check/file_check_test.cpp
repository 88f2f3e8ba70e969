// SPDX-License-Identifier: MIT
#include "session/file_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "recording_window.h"
#include "session/check_outcome.h"
#include "session/device_scan.h"
#include "session/dialog_handlers.h"
#include "session/identification.h"
#include "session/session.h"
#include "session/upgrade_run.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "test_directory.h"
#include "test_waits.h"

namespace tavix::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Compared letter for letter with what the window received, so a change of wording in the checks
// must be made here too.
constexpr const char* kInvalid = "Warning: Invalid File";
constexpr const char* kAccepted = "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
// SetUp puts this text into the window before each fixture test. A test that still finds it
// afterwards knows that the check wrote no message of its own.
constexpr const char* kConnectText = "Do you want to upgrade the device?  Browse a file for upgrade";

// What the connect sequence left: the unit's boot loader and variants.
struct UnitSetup {
  std::string motherBootVersion = "B0.00.05";
  int motherType = 1;
  int slaveType = 1;
  std::optional<std::uint8_t> verdict = 0x11;  // none: the unit stays silent
  std::chrono::milliseconds verdictAfter{0};   // the unit holds its verdict this long
};

// Four sizes and addresses that tell every image of a file apart.
FirmwareFileRecipe Firmware(HeaderForm form = HeaderForm::Header128) {
  FirmwareFileRecipe recipe;
  recipe.form = form;
  const std::uint64_t sizes[] = {1000, 2000, 3000, 4000};
  for (std::size_t i = 0; i < 4; ++i) {
    recipe.images[i].claimedSize = sizes[i];
    // The second byte is the image's index plus one, the same formula as in Address(), so expected
    // addresses can be computed from the image name. Both must change together.
    recipe.images[i].appAddress = {0x08, static_cast<std::uint8_t>(i + 1), 0x40, 0x00};
  }
  // Set 2 gets a tag of its own, so the tag bytes of a request show which set the mother fields
  // came from.
  recipe.tag2 = FixedField("KV-40-02");
  return recipe;
}

// The file facts of the full layout, bytes 0..59.
Bytes FullFacts(std::uint64_t mother, std::uint64_t slave, AppAddress motherAddress, AppAddress slaveAddress,
                std::string_view tag, std::string_view version) {
  // The layout adds up as 4 fixed bytes, two 8-byte sizes at 4 and 12, two 4-byte addresses at 20
  // and 24, then the 16-byte tag at 28 and the 16-byte version at 44, which ends at 60. Tests that
  // patch or slice single fields rely on these offsets.
  Bytes facts = {0x01, 0x03, 0xFF, 0xFF};
  for (std::uint64_t size : {mother, slave})
    for (int i = 0; i < 8; ++i) facts.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  // Sizes go in lowest byte first: 1000 is 0x3E8 and becomes E8 03 followed by six zero bytes.
  facts.insert(facts.end(), motherAddress.begin(), motherAddress.end());
  facts.insert(facts.end(), slaveAddress.begin(), slaveAddress.end());
  // The tag counts for eight characters at most, yet fills a 16-byte field; the version is passed
  // on without such a cut.
  const auto tagText = FixedField(tag.substr(0, 8));
  const auto versionText = FixedField(version);
  facts.insert(facts.end(), tagText.begin(), tagText.end());
  facts.insert(facts.end(), versionText.begin(), versionText.end());
  return facts;
}

AppAddress Address(ImageName image) { return {0x08, static_cast<std::uint8_t>(static_cast<int>(image) + 1), 0x40, 0x00}; }

std::string Text(const std::array<std::uint8_t, 16>& field) { return FieldText(field); }

class FileCheckTest : public ::testing::Test {
 protected:
  // The dialog's session, as a front end owns it.
  Session session;

  void SetUp() override {
    // Short, so that paths in it stay on one line of the path box.
    dir_ = MakeTestDirectory("tavix-fc");
    fs::create_directories(dir_ / "work");
    previousDir_ = fs::current_path();
    fs::current_path(dir_ / "work");
    session.trace.SetSink([this](std::string_view line) { traces.emplace_back(line); });
    session.SetWindow(&window);
    window.message = kConnectText;
    session.file.selectedPath.clear();
    session.file.lastCheckedPath.clear();
    session.file.fileCheckActive = false;
  }

  void TearDown() override {
    session.channel.Close();
    session.SetBackend(nullptr);
    // Windows deletes no file that is still open: the transcript first.
    if (sim_) sim_->RecordTranscript({});
    session.trace.SetSink({});
    fs::current_path(previousDir_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The identified unit, opened straight into the channel. Without the
  // report threads nothing reaches the unit: a request left pending shows.
  // A unit that answers gets the full waits; a silent one's time out soon.
  void Connect(const UnitSetup& setup = {}, bool threads = true) {
    SimProfile profile;
    profile.units[0].validateVerdict = setup.verdict;
    profile.units[0].validateVerdict.delays = {setup.verdictAfter};
    if (setup.verdict)
      session.SetWaitScale(kAnsweredWaitScale);
    else
      TimeOutAfter(session, AnswerWaitKind::FileCheck, kSilentWait);
    profile.waitScale = session.WaitScale();
    sim_ = std::make_unique<SimBackend>(profile);
    session.SetBackend(sim_.get());
    OpenResult opened = sim_->Open(SimBackend::UnitPath(0));
    ASSERT_TRUE(opened.device) << opened.reason;
    session.channel.Open(opened.device);
    ASSERT_TRUE(sim_->RecordTranscript(dir_ / "transcript.txt"));
    if (threads) session.channel.StartThreads();
    session.unit.DeviceIdentity.motherBootVersion = setup.motherBootVersion;
    session.unit.DeviceIdentity.motherType = setup.motherType;
    session.unit.DeviceIdentity.slaveType = setup.slaveType;
    session.unit.deviceReady = true;
  }

  std::string Write(const fs::path& path, const FirmwareFileRecipe& recipe) {
    // Creates missing parents too, which lets a test name a deep directory without preparing it.
    fs::create_directories(path.parent_path());
    EXPECT_TRUE(WriteFileBytes(path, BuildFirmwareFile(recipe)));
    return path.string();
  }
  std::string WriteHere(const std::string& name, const FirmwareFileRecipe& recipe) {
    // The name is made absolute because tests compare the returned string with selectedPath, which
    // holds the full path of a file found by the search.
    return Write(fs::current_path() / name, recipe);
  }

  // The last CMD_VALIDATE_FILE the unit received, cut to `length` bytes.
  Bytes Facts(std::size_t length = 60) {
    Bytes facts;
    // The bytes are copied inside the callback, so the caller keeps its own copy, whatever the
    // unit receives later.
    sim_->InspectUnit(0, [&](const SimulatedUnit& unit) { facts = unit.LastFileFacts(); });
    // Cuts but does not pad: a unit that got no request yields an empty result, which tests use as
    // proof that nothing arrived.
    if (facts.size() > length) facts.resize(length);
    return facts;
  }

  std::string ReadTranscript() const {
    std::ifstream in(dir_ / "transcript.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Looks in both places a request can be. With the report threads off it would stay as a raised
  // flag; with them on it would have moved to the unit. Without a simulator the flag alone
  // decides. Facts from an earlier check on the same unit also make this false.
  bool NothingSent() { return !session.channel.SendPending.IsRaised() && (!sim_ || Facts().empty()); }

  // Enabling, focus and default button are tested together because a check that hands the next
  // step to the user sets all three.
  bool BrowseHasFocusAndDefault() {
    return window.enabled[Control::BrowseFile] && window.focus == FocusTarget::BrowseFile &&
           window.defaultButton == Control::BrowseFile;
  }
  bool UpgradeHasFocusAndDefault() {
    return window.enabled[Control::Upgrade] && window.focus == FocusTarget::Upgrade &&
           window.defaultButton == Control::Upgrade;
  }

  RecordingWindow window;
  // Filled by the sink from SetUp, one entry for each call, so tests can compare the traces in
  // order as well as by content.
  std::vector<std::string> traces;
  fs::path dir_;
  fs::path previousDir_;
  std::unique_ptr<SimBackend> sim_;
};

TEST(DisplayPathTest, BreaksLongPathsAndEnterGetsThePathBack) {
  RecordingWindow window;
  Session session;
  session.SetWindow(&window);
  struct Case {
    std::size_t length;
    std::vector<std::size_t> lines;  // line lengths in the path box
  };
  // Each break is counted on the text after the breaks before it.
  const Case cases[] = {
      {10, {10}}, {77, {77}}, {78, {77, 1}}, {80, {77, 3}}, {148, {77, 71}}, {149, {77, 71, 1}},
      {400, {77, 71, 73, 73, 106}},
  };
  for (const Case& c : cases) {
    std::string path = "/";
    for (std::size_t i = 1; i < c.length; ++i) path += static_cast<char>('a' + i % 26);
    session.file.selectedPath = path;
    DisplayPath(session, PathForm::Plain);
    std::string expected;
    std::size_t at = 0;
    for (std::size_t line : c.lines) {
      if (at > 0) expected += "\r\n";
      expected += path.substr(at, line);
      at += line;
    }
    EXPECT_EQ(window.pathText, expected) << c.length;
    EXPECT_EQ(session.file.selectedPath, path);
    EXPECT_EQ(PathFromDisplay(window.pathText), path) << c.length;
  }
  // A character of two, three or four bytes across a break point is moved
  // whole to the next line.
  for (const std::string character : {"\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x93\xA6"}) {
    for (std::size_t before = 77 - character.size() + 1; before < 77; ++before) {
      const std::string path = std::string(before, 'a') + character + "/Target Software.bin";
      session.file.selectedPath = path;
      DisplayPath(session, PathForm::Plain);
      EXPECT_EQ(window.pathText, std::string(before, 'a') + "\r\n" + character + "/Target Software.bin") << before;
      EXPECT_EQ(PathFromDisplay(window.pathText), path);
    }
  }
  // A window that renders the breaks as bare line feeds.
  EXPECT_EQ(PathFromDisplay(std::string(77, 'a') + "\n" + "bcd"), std::string(77, 'a') + "bcd");

  session.file.selectedPath = "  /home/u/Target Software.bin \t";
  DisplayPath(session, PathForm::Plain);
  EXPECT_EQ(window.pathText, session.file.selectedPath);
  DisplayPath(session, PathForm::Trimmed);
  EXPECT_EQ(window.pathText, "/home/u/Target Software.bin");
  EXPECT_EQ(session.file.selectedPath, "  /home/u/Target Software.bin \t");
}

TEST_F(FileCheckTest, AutomaticCheckTakesTheOneMatchingFileAndTheUnitAccepts) {
  Connect();
  fs::create_directories("old Target Software.bin");  // a directory: not a file
  // Right name, wrong extension. Together with the directory above it would make the search see
  // three matches if either were counted, and several matches end the check.
  WriteHere("Target Software.txt", Firmware());
  const std::string path = WriteHere("Tavix Target Software 2.bin", Firmware());

  AutoCheckFile(session);

  EXPECT_EQ(session.file.selectedPath, path);
  EXPECT_EQ(window.pathText, path);
  // A file found by searching is not remembered as a pick, so a later automatic check is free to
  // search again.
  EXPECT_TRUE(session.file.lastCheckedPath.empty());
  EXPECT_EQ(Facts(), FullFacts(1000, 2000, Address(ImageName::M1), Address(ImageName::S1), "KV-40-01", "01.00.00"));
  EXPECT_EQ(window.message, kAccepted);
  EXPECT_TRUE(UpgradeHasFocusAndDefault());
  EXPECT_EQ(window.fields[Field::FileSoftwareVersion], "01.00.00");
  EXPECT_EQ(window.fields[Field::UpgradeMode], "Firmware Upgrade");
  EXPECT_EQ(Text(session.file.fileVersionText), "01.00.00");
  EXPECT_TRUE(session.unit.deviceReady);
  // The flag outlives an accepted check; in these tests a timeout or a cancelled Browse is what
  // clears it.
  EXPECT_TRUE(session.file.fileCheckActive);
  EXPECT_TRUE(window.beeps.empty());
  // The whole list is compared, so an extra trace or a changed order fails as well.
  EXPECT_EQ(traces, (std::vector<std::string>{"tovin Got it File Validation", "\n", "tovin application add"}));
}

TEST_F(FileCheckTest, BrowseCheckTakesAPathOfAnyLength) {
  Connect({.motherType = 2, .slaveType = 2});
  // Longer than any fixed path buffer of the platform's old file calls.
  fs::path far = dir_;
  // Four names of 70 characters plus separators give 284; the file name and the test directory
  // lift the path above the 300 asserted below.
  for (int i = 0; i < 4; ++i) far /= std::string(70, static_cast<char>('p' + i));
  FirmwareFileRecipe recipe = Firmware(HeaderForm::Header64);
  // The suffix from the dash on is dropped both from what is sent and from what is shown. This is
  // no cut to eight characters: longer dotted versions pass whole in other tests.
  recipe.version1 = FixedField("03.04.05-rc");
  const std::string path = Write(far / "update.bin", recipe);
  ASSERT_GT(path.size(), 300u);
  window.fileDialogAnswer = path;

  OnBrowseFile(session);

  ASSERT_EQ(window.fileDialogs.size(), 1u);
  const FileDialogRequest& asked = window.fileDialogs[0];
  EXPECT_EQ(asked.title, "Tavix Firmware files");
  EXPECT_EQ(asked.filter, "Bin Files: (*.bin)|*.bin|");
  EXPECT_EQ(asked.defaultExtension, "*.*");
  EXPECT_EQ(asked.initialFile, "");
  EXPECT_EQ(asked.initialDirectory, "");
  EXPECT_EQ(session.file.selectedPath, path);
  EXPECT_EQ(session.file.lastCheckedPath, path);
  // A path this long is broken into lines, so the box differs from it until PathFromDisplay joins
  // the lines again.
  EXPECT_NE(window.pathText, path);
  EXPECT_EQ(PathFromDisplay(window.pathText), path);
  // A 64-byte header is one set, whatever the unit's variants.
  EXPECT_EQ(Facts(), FullFacts(1000, 2000, Address(ImageName::M1), Address(ImageName::S1), "KV-40-01", "03.04.05"));
  EXPECT_EQ(window.fields[Field::FileSoftwareVersion], "03.04.05");
  EXPECT_EQ(window.message, kAccepted);
  EXPECT_TRUE(UpgradeHasFocusAndDefault());
  EXPECT_EQ(traces, (std::vector<std::string>{"tovin Got it", "\n", "\ntovin Auth: KV-40-01\n",
                                              "tovin Browse: Firmware Detected! 64"}));

  // The dialog opens where the last pick was.
  window.fileDialogAnswer.reset();
  // The emptied answer makes this second dialog a cancelled one; only what the dialog was asked
  // with matters here.
  OnBrowseFile(session);
  EXPECT_EQ(window.fileDialogs[1].initialFile, path);
  EXPECT_EQ(window.fileDialogs[1].initialDirectory, path);
}

TEST_F(FileCheckTest, SearchThatFindsNoneOrSeveralAsksForBrowse) {
  for (int matches : {0, 2}) {
    SCOPED_TRACE(matches);
    RecordingWindow fresh;
    session.SetWindow(&fresh);
    fresh.message = kConnectText;
    // The search ignores case: the second file counts as much as the first.
    const char* names[] = {"Target Software 0.bin", "tavix TARGET SOFTWARE 1.BIN"};
    for (int i = 0; i < matches; ++i) WriteHere(names[i], Firmware());
    WriteHere("Target Software.bin.old", Firmware());
    session.file.selectedPath = "/somewhere/earlier.bin";

    AutoCheckFile(session);

    EXPECT_EQ(fresh.pathText, "");
    EXPECT_EQ(session.file.selectedPath, "");
    EXPECT_FALSE(fresh.enabled[Control::Upgrade]);
    EXPECT_TRUE(fresh.enabled[Control::BrowseFile] && fresh.focus == FocusTarget::BrowseFile &&
                fresh.defaultButton == Control::BrowseFile);
    EXPECT_EQ(fresh.message, kConnectText);
    EXPECT_TRUE(fresh.Messages().empty());
    EXPECT_TRUE(NothingSent());
  }
}

TEST_F(FileCheckTest, AfterABrowsePickTheAutomaticCheckRechecksThatFile) {
  Connect();
  FirmwareFileRecipe picked = Firmware();
  // The odd size marks the picked file: 77 in the facts means the pick was sent, 1000 would mean
  // the file in the working directory.
  picked.image(ImageName::M1).claimedSize = 77;
  const std::string path = Write(dir_ / "picked" / "mine.bin", picked);
  WriteHere("Target Software.bin", Firmware());
  window.fileDialogAnswer = path;
  OnBrowseFile(session);
  ASSERT_EQ(window.message, kAccepted);

  // Spoils the selection on purpose. The recheck has to go by lastCheckedPath, not by whatever
  // selectedPath holds at the moment.
  session.file.selectedPath = "/elsewhere.bin";
  // Put back so that the acceptance asserted below must come from the second check.
  window.message = kConnectText;
  AutoCheckFile(session);

  EXPECT_EQ(session.file.selectedPath, path);
  EXPECT_EQ(window.pathText, path);
  EXPECT_EQ(Facts(), FullFacts(77, 2000, Address(ImageName::M1), Address(ImageName::S1), "KV-40-01", "01.00.00"));
  EXPECT_EQ(window.message, kAccepted);
}

TEST_F(FileCheckTest, CancelledDialogClearsTheBoxesAndBeeps) {
  session.file.selectedPath = "/kept/Target Software.bin";
  window.pathText = session.file.selectedPath;
  window.fields[Field::FileSoftwareVersion] = "01.00.00";
  window.fields[Field::UpgradeMode] = "Firmware Upgrade";
  session.file.fileCheckActive = true;

  // No dialog answer was set, which the window treats as the user cancelling. The version and mode
  // boxes are emptied, while the earlier selection and its path stay.
  OnBrowseFile(session);

  EXPECT_EQ(window.fields[Field::FileSoftwareVersion], "");
  EXPECT_EQ(window.fields[Field::UpgradeMode], "");
  EXPECT_EQ(window.beeps, std::vector<std::string>{"error"});
  EXPECT_EQ(session.file.selectedPath, "/kept/Target Software.bin");
  EXPECT_EQ(window.pathText, session.file.selectedPath);
  EXPECT_TRUE(session.file.lastCheckedPath.empty());
  EXPECT_TRUE(window.LogOf("SetControlEnabled").empty());
  EXPECT_FALSE(session.file.fileCheckActive);
  EXPECT_TRUE(NothingSent());
}

TEST_F(FileCheckTest, UnopenablePickIsForgottenButRecheckedLater) {
  WriteHere("Target Software.bin", Firmware());
  // Nothing is written at this path, so the dialog returns a name that cannot be opened.
  const std::string gone = (dir_ / "gone.bin").string();
  window.fileDialogAnswer = gone;

  OnBrowseFile(session);

  EXPECT_EQ(session.file.selectedPath, "");
  EXPECT_EQ(window.pathText, "");
  EXPECT_EQ(session.file.lastCheckedPath, gone);
  EXPECT_FALSE(window.enabled[Control::Upgrade]);
  EXPECT_TRUE(BrowseHasFocusAndDefault());
  EXPECT_TRUE(window.Messages().empty());

  // No search: the matching file in the working directory is not taken.
  window.log.clear();
  AutoCheckFile(session);
  EXPECT_EQ(session.file.selectedPath, "");
  EXPECT_EQ(window.pathText, "");
  // The log shows the order: the remembered path is displayed first and taken away again once
  // opening fails. The final empty box alone would not tell this from a check that did nothing.
  EXPECT_EQ(window.LogOf("SetPathText"), (std::vector<std::string>{"SetPathText: " + gone, "SetPathText: "}));
  EXPECT_TRUE(NothingSent());
}

// Which version text a 128-byte-header file is judged and shown by.
struct VersionCase {
  CheckVariant variant;
  int motherType;
  int slaveType;
  const char* version1;
  const char* version2;
  // Also decides whether the report threads run: for a file that must be refused they stay off, so
  // a request made by mistake would remain pending and be noticed.
  bool valid;
  const char* shown;        // version box; nullptr: not written
  const char* fileVersion;  // fileVersionText after a valid check
};

class VersionChoiceTest : public FileCheckTest, public ::testing::WithParamInterface<VersionCase> {};

// Two choices are made independently. The slave type picks the text that is judged and kept in
// fileVersionText, the mother type the one for the version box. Mother type 2 with slave type 1
// accepts on "01.00.00" from set 1 while the box shows "1.2.3" from set 2.
TEST_P(VersionChoiceTest, SlaveTypeChoosesTheTextSentAndMotherTypeTheTextShown) {
  const VersionCase& c = GetParam();
  Connect({.motherType = c.motherType, .slaveType = c.slaveType}, c.valid);
  FirmwareFileRecipe recipe = Firmware();
  recipe.version1 = FixedField(c.version1);
  recipe.version2 = FixedField(c.version2);
  const std::string path = WriteHere("Target Software.bin", recipe);
  window.fileDialogAnswer = path;

  if (c.variant == CheckVariant::Browse)
    OnBrowseFile(session);
  else
    AutoCheckFile(session);

  // Testing count first keeps operator[] from adding an entry. A box that was not written and one
  // that was emptied both count as not shown.
  const bool shown = window.fields.count(Field::FileSoftwareVersion) &&
                     !window.fields[Field::FileSoftwareVersion].empty();
  if (c.shown) {
    EXPECT_EQ(window.fields[Field::FileSoftwareVersion], c.shown);
  } else {
    EXPECT_FALSE(shown);
  }
  if (!c.valid) {
    EXPECT_EQ(window.message, kInvalid);
    EXPECT_FALSE(window.enabled[Control::Upgrade]);
    EXPECT_TRUE(NothingSent());
    // After a refusal the automatic check leads the user to Browse. The Browse check leaves the
    // focus where it was, as the user has just come from there.
    if (c.variant == CheckVariant::Automatic) {
      EXPECT_TRUE(BrowseHasFocusAndDefault());
    } else {
      EXPECT_FALSE(window.focus.has_value());
    }
    return;
  }
  EXPECT_EQ(window.message, kAccepted);
  EXPECT_EQ(Text(session.file.fileVersionText), c.fileVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionChoiceTest,
    ::testing::Values(
        // slave type 1: both sides hold set 1's text, a bad set-2 text does not matter
        VersionCase{CheckVariant::Browse, 1, 1, "01.00.00", "1.2.3", true, "01.00.00", "01.00.00"},
        // the box shows the set the mother type chooses, the one an upgrade sends
        VersionCase{CheckVariant::Automatic, 2, 1, "01.00.00", "1.2.3", true, "1.2.3", "01.00.00"},
        VersionCase{CheckVariant::Browse, 1, 2, "01.00.00", "02.00.00", true, "01.00.00", "02.00.00"},
        // slave type 0 or 2: set 2's text decides, whatever set 1 holds
        VersionCase{CheckVariant::Browse, 1, 0, "01.00.00", "1.2.3", false, nullptr, nullptr},
        VersionCase{CheckVariant::Automatic, 1, 2, "01.00.00", "1.2.3", false, nullptr, nullptr},
        // the automatic check cuts only the side of the unit's mother type
        VersionCase{CheckVariant::Automatic, 2, 2, "1.2.3", "02.00.00-rc1", true, "02.00.00", "02.00.00-rc1"},
        VersionCase{CheckVariant::Browse, 2, 2, "1.2.3", "02.00.00-rc1", true, "02.00.00", "02.00.00"},
        VersionCase{CheckVariant::Automatic, 1, 1, "01.02.03.04", "x", true, "01.02.03.04", "01.02.03.04"},
        // mother type 0 shows no version
        VersionCase{CheckVariant::Automatic, 0, 1, "01.00.00-rc", "x", true, nullptr, "01.00.00-rc"}));

struct ModeCase {
  CheckVariant variant;
  HeaderForm form;
  const char* tag;
  // An empty string also matches a box that was not written, because reading a missing field
  // creates an empty one.
  const char* box;  // "" when the box stays empty
};

class ModeBoxTest : public FileCheckTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeBoxTest, TagAndVariantNameTheUpgrade) {
  const ModeCase& c = GetParam();
  Connect();
  FirmwareFileRecipe recipe = Firmware(c.form);
  recipe.tag1 = FixedField(c.tag);
  // Set for both variants; the automatic check opens no dialog and finds the same file by its
  // name.
  window.fileDialogAnswer = WriteHere("Target Software.bin", recipe);

  if (c.variant == CheckVariant::Browse)
    OnBrowseFile(session);
  else
    AutoCheckFile(session);

  EXPECT_EQ(window.fields[Field::UpgradeMode], c.box);
  // The unit judges every file, known tag or not.
  const Bytes facts = Facts();
  ASSERT_EQ(facts.size(), 60u);
  const auto tagText = FixedField(std::string(c.tag).substr(0, 8));
  // Bytes 28 to 43 hold the tag. Its eight characters must arrive unchanged even when the mode box
  // has no name for them.
  EXPECT_EQ(Bytes(facts.begin() + 28, facts.begin() + 44), Bytes(tagText.begin(), tagText.end()));
  EXPECT_EQ(window.message, kAccepted);
}

// "Audio Upgrade" needs three things at once: the automatic check, a 128-byte header and the audio
// tag. Change the header or the variant and the same tag reads "Firmware Upgrade". The last row is
// one character short of a known tag, so a partial match is not enough.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeBoxTest,
    ::testing::Values(ModeCase{CheckVariant::Automatic, HeaderForm::Header128, "KV-40-01", "Firmware Upgrade"},
                      ModeCase{CheckVariant::Automatic, HeaderForm::Header128, "KV40AU01", "Audio Upgrade"},
                      ModeCase{CheckVariant::Automatic, HeaderForm::Header64, "KV40AU01", "Firmware Upgrade"},
                      ModeCase{CheckVariant::Browse, HeaderForm::Header128, "KV40AU01", "Firmware Upgrade"},
                      ModeCase{CheckVariant::Browse, HeaderForm::Header64, "KV-40-01", "Firmware Upgrade"},
                      ModeCase{CheckVariant::Automatic, HeaderForm::Header128, "KV-41-01", ""},
                      ModeCase{CheckVariant::Browse, HeaderForm::Header128, "KV-40-0", ""}));

TEST_F(FileCheckTest, OldBootLoaderGetsTheShortFactsOnlyFromTheAutomaticCheck) {
  Connect({.motherBootVersion = "00.00.03"});
  const std::string path = WriteHere("Target Software.bin", Firmware());

  AutoCheckFile(session);
  // Set 1; the addresses are not told.
  Bytes expected = {0x01, 0x03, 0xFF, 0xFF, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0, 0, 0, 0};
  for (char c : std::string("KV-40-0101.00.00")) expected.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(Facts(36), expected);
  EXPECT_EQ(window.message, kAccepted);
  EXPECT_EQ(std::count(traces.begin(), traces.end(), "tovin application add"), 0);

  window.fileDialogAnswer = path;
  OnBrowseFile(session);
  EXPECT_EQ(Facts(), FullFacts(1000, 2000, Address(ImageName::M1), Address(ImageName::S1), "KV-40-01", "01.00.00"));
  EXPECT_EQ(window.message, kAccepted);
}

// The short facts tell of set 1 alone. A unit with the old boot loader whose
// types take another set of a two-set file is not told of it at all: it
// would judge set 1 and be sent set 2. A one-set file suits every type.
TEST_F(FileCheckTest, OldBootLoaderIsToldOnlyOfASetItWouldBeSent) {
  struct Case {
    int motherType, slaveType;
    HeaderForm form;
    bool told;
  };
  const Case cases[] = {{2, 1, HeaderForm::Header128, false},
                        {1, 2, HeaderForm::Header128, false},
                        {2, 2, HeaderForm::Header128, false},
                        {2, 1, HeaderForm::Header64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.motherType << "/" << c.slaveType << " form " << static_cast<int>(c.form));
    session.channel.StopThreads();
    Connect({.motherBootVersion = "00.00.03", .motherType = c.motherType, .slaveType = c.slaveType});
    WriteHere("Target Software.bin", Firmware(c.form));
    window.beeps.clear();
    AutoCheckFile(session);
    EXPECT_EQ(!Facts().empty(), c.told);
    EXPECT_EQ(window.message, c.told ? kAccepted : kOldLoaderSetText);
    EXPECT_EQ(window.enabled[Control::Upgrade], c.told);
    EXPECT_EQ(window.beeps, c.told ? std::vector<std::string>{} : std::vector<std::string>{"error"});
  }
}

// The old boot loader is told set 1's two sizes in the short facts, whatever
// set the unit's types choose: either one beyond 32 bits is too large, and
// the unit is told nothing.
TEST_F(FileCheckTest, OldBootLoaderRefusesEitherSetOneSizeBeyond32Bits) {
  struct Case {
    const char* name;
    int types;
    ImageName image;
  };
  const Case cases[] = {
      {"mother, types 1", 1, ImageName::M1},
      {"slave, types 1", 1, ImageName::S1},
      {"mother, types 2", 2, ImageName::M1},
      {"slave, types 2", 2, ImageName::S1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.channel.Close();
    Connect({.motherBootVersion = "00.00.03", .motherType = c.types, .slaveType = c.types});
    window.log.clear();
    window.beeps.clear();
    window.enabled[Control::Upgrade] = true;
    FirmwareFileRecipe recipe = Firmware();
    const std::uint64_t low = recipe.image(c.image).claimedSize;
    recipe.image(c.image).claimedSize = (std::uint64_t{1} << 32) + low;
    recipe.image(c.image).actualSize = low;
    WriteHere("Target Software.bin", recipe);

    AutoCheckFile(session);

    EXPECT_EQ(window.message, "File size too large");
    EXPECT_FALSE(window.enabled[Control::Upgrade]);
    EXPECT_EQ(window.beeps, std::vector<std::string>{"error"});
    EXPECT_TRUE(NothingSent());
  }
}

// A browsed 128-byte-header file's version is cut to its first 8 characters
// unless a point follows them: in the box and in what the unit is told, for
// a unit of either type.
TEST_F(FileCheckTest, BrowseCutsTheVersionAfterEightCharactersUnlessAPointFollows) {
  struct Case {
    int types;
    const char* version;
    const char* cut;
  };
  const Case cases[] = {
      {1, "01.02.03-beta", "01.02.03"},
      {1, "01.02.03.04", "01.02.03.04"},
      {2, "01.02.03-beta", "01.02.03"},
      {2, "01.02.03.04", "01.02.03.04"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.types) + " " + c.version);
    session.channel.Close();
    Connect({.motherType = c.types, .slaveType = c.types});
    FirmwareFileRecipe recipe = Firmware();
    // The other set's text is whole and well-formed: only the unit's own is cut.
    recipe.version1 = FixedField(c.types == 1 ? c.version : "09.09.09");
    recipe.version2 = FixedField(c.types == 2 ? c.version : "09.09.09");
    window.fileDialogAnswer = WriteHere("chosen.bin", recipe);

    OnBrowseFile(session);

    ASSERT_EQ(window.message, kAccepted);
    EXPECT_EQ(window.fields[Field::FileSoftwareVersion], c.cut);
    const Bytes facts = Facts();
    ASSERT_EQ(facts.size(), 60u);
    EXPECT_EQ(FieldText(std::span(facts).subspan(44, 16)), c.cut);
    // Bytes after the text included: the set's facts as a whole.
    const bool two = c.types == 2;
    EXPECT_EQ(facts, FullFacts(two ? 3000 : 1000, two ? 4000 : 2000, Address(two ? ImageName::M2 : ImageName::M1),
                                 Address(two ? ImageName::S2 : ImageName::S1), two ? "KV-40-02" : "KV-40-01", c.cut));
  }
}

TEST_F(FileCheckTest, MotherTypeZeroLeavesTheMotherFieldsOfThePreviousRequest) {
  Connect();
  window.fileDialogAnswer = WriteHere("first.bin", Firmware());
  OnBrowseFile(session);
  const Bytes first = Facts();

  FirmwareFileRecipe other = Firmware();
  // Shifted sizes make each field of the second file recognisable: 4005 can only be its S2 image,
  // while 1000 is left from the first request.
  for (auto& image : other.images) image.claimedSize += 5;
  other.tag1 = FixedField("KV40AU01");
  other.version1 = FixedField("09.09.09");
  window.fileDialogAnswer = WriteHere("second.bin", other);
  // Changed between two checks in the same session, as the kept fields are visible only when an
  // earlier request has filled them.
  session.unit.DeviceIdentity.motherType = 0;
  session.unit.DeviceIdentity.slaveType = 2;
  OnBrowseFile(session);

  Bytes expected = first;
  const Bytes slave = FullFacts(0, 4005, {}, Address(ImageName::S2), "", "");
  // Two ranges change: the slave size at 12 to 19 and the slave address at 24 to 27. The mother's
  // size and address, the tag and the version keep the first file's bytes.
  std::copy(slave.begin() + 12, slave.begin() + 20, expected.begin() + 12);
  std::copy(slave.begin() + 24, slave.begin() + 28, expected.begin() + 24);
  EXPECT_EQ(Facts(), expected);
  EXPECT_EQ(window.fields[Field::FileSoftwareVersion], "");
  EXPECT_EQ(window.message, kAccepted);
}

class VerdictTest : public FileCheckTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(VerdictTest, AnyNonZeroVerdictAccepts) {
  const std::uint8_t verdict = GetParam();
  Connect({.verdict = verdict});
  WriteHere("Target Software.bin", Firmware());

  AutoCheckFile(session);

  if (verdict == 0) {
    EXPECT_EQ(window.message, kInvalid);
    EXPECT_FALSE(window.enabled[Control::Upgrade]);
    // A rejection by the unit moves no focus, unlike a refusal before sending, where the automatic
    // check goes to Browse.
    EXPECT_FALSE(window.focus.has_value());
  } else {
    EXPECT_EQ(window.message, kAccepted);
    EXPECT_TRUE(UpgradeHasFocusAndDefault());
  }
  EXPECT_TRUE(window.beeps.empty());
  // A verdict of zero is still an answer, so the unit counts as ready; silence is what clears
  // this.
  EXPECT_TRUE(session.unit.deviceReady);
}

INSTANTIATE_TEST_SUITE_P(Verdicts, VerdictTest, ::testing::Values(0x11, 0x01, 0xFF, 0x00),
                         [](const auto& info) { return "Verdict" + std::to_string(info.param); });

class SilentUnitTest : public FileCheckTest, public ::testing::WithParamInterface<CheckVariant> {};

TEST_P(SilentUnitTest, TimeoutReportsAndClearsReadiness) {
  Connect({.verdict = std::nullopt});
  window.fileDialogAnswer = WriteHere("Target Software.bin", Firmware());
  session.unit.deviceReady = false;  // the check itself declares the unit ready

  if (GetParam() == CheckVariant::Browse)
    OnBrowseFile(session);
  else
    AutoCheckFile(session);

  // The two variants differ in the full stop at the end, and the comparison is exact.
  EXPECT_EQ(window.message, GetParam() == CheckVariant::Browse
                                ? "Communication error: Reset the device and try again."
                                : "Communication error: Reset the device and try again");
  EXPECT_EQ(window.beeps, std::vector<std::string>{"error"});
  EXPECT_FALSE(session.unit.deviceReady);
  EXPECT_FALSE(session.file.fileCheckActive);
  // A timeout touches no button, so "&Upgrade" and Browse keep the state they had before the
  // check.
  EXPECT_TRUE(window.LogOf("SetControlEnabled").empty());
  // Window messages are handled during the wait; other handlers can therefore run inside a check.
  EXPECT_GT(window.pumps, 0);
  // The request did reach the unit, so the timeout comes from the missing answer and not from a
  // failed send.
  EXPECT_EQ(Facts().size(), 60u);
}

INSTANTIATE_TEST_SUITE_P(Variants, SilentUnitTest, ::testing::Values(CheckVariant::Automatic, CheckVariant::Browse),
                         [](const auto& info) {
                           return std::string(info.param == CheckVariant::Browse ? "Browse" : "Automatic");
                         });

TEST_F(FileCheckTest, FileShorterThanItsHeaderIsRefusedWithoutStaleBytes) {
  Connect();
  window.fileDialogAnswer = WriteHere("good.bin", Firmware());
  OnBrowseFile(session);
  ASSERT_EQ(window.message, kAccepted);
  session.channel.StopThreads();  // from here a request would stay pending

  struct Case {
    CheckVariant variant;
    HeaderForm form;
    std::size_t length;
  };
  for (const Case& c : {Case{CheckVariant::Browse, HeaderForm::Header128, 100},
                        Case{CheckVariant::Automatic, HeaderForm::Header64, 40}}) {
    SCOPED_TRACE(c.length);
    RecordingWindow fresh;
    session.SetWindow(&fresh);
    FirmwareFileRecipe recipe = Firmware(c.form);
    recipe.truncateTo = c.length;
    session.file.lastCheckedPath.clear();
    fresh.fileDialogAnswer = WriteHere("Target Software.bin", recipe);

    if (c.variant == CheckVariant::Browse)
      OnBrowseFile(session);
    else
      AutoCheckFile(session);

    EXPECT_EQ(fresh.message, kInvalid);
    EXPECT_FALSE(fresh.enabled[Control::Upgrade]);
    EXPECT_EQ(fresh.fields[Field::FileSoftwareVersion], "");
    EXPECT_FALSE(session.channel.SendPending.IsRaised());
    if (c.variant == CheckVariant::Automatic) {
      EXPECT_TRUE(fresh.focus == FocusTarget::BrowseFile);
    }
    fs::remove("Target Software.bin");
  }
}

// Only a file's own facts, and only facts the upgrade can honour, reach the
// unit: a size beyond 32 bits is refused (the unit would be told another
// size than the images it gets), and a 64-byte header's version goes out
// zero-padded whatever an earlier check left in the buffers.
TEST_F(FileCheckTest, FactsTheUpgradeCannotHonourAreNeverSent) {
  Connect();
  FirmwareFileRecipe huge = Firmware();
  // The low 32 bits of this size are exactly 1000, so a check that narrowed the value first would
  // see a harmless size. The images really written have 1000 bytes, which keeps the file small.
  huge.images[0].claimedSize = (std::uint64_t{1} << 32) + 1000;
  huge.images[0].actualSize = 1000;
  window.fileDialogAnswer = WriteHere("huge.bin", huge);
  OnBrowseFile(session);
  EXPECT_EQ(window.message, "File size too large");
  EXPECT_FALSE(window.enabled[Control::Upgrade]);
  // The report threads are running here, so a request would have reached the unit and left its
  // bytes.
  EXPECT_TRUE(Facts().empty());

  // Fills both version buffers with a visible leftover: a byte not overwritten would go out as
  // 'Z'.
  session.file.side1Version.fill('Z');
  session.file.fileVersionText.fill('Z');
  FirmwareFileRecipe short64 = Firmware(HeaderForm::Header64);
  short64.version1 = FixedField("01.02.03.04.05");
  window.fileDialogAnswer = WriteHere("short.bin", short64);
  OnBrowseFile(session);
  ASSERT_EQ(window.message, kAccepted);
  const Bytes facts = Facts();
  ASSERT_EQ(facts.size(), 60u);
  // The version has 14 characters and covers bytes 44 to 57, so 58 and 59 are padding and must be
  // zero.
  EXPECT_EQ(Bytes(facts.begin() + 44, facts.end()), Bytes(short64.version1.begin(), short64.version1.end()));
  EXPECT_EQ(facts[58], 0);
  EXPECT_EQ(facts[59], 0);
  EXPECT_EQ(Text(session.file.fileVersionText), "01.02.03.04.05");
}

// A Browse and a device arrival while a check waits for the unit's verdict
// wait for it: the unit never has two requests to answer at once, so each
// verdict is the one on its own file. Two presses of one kind are taken
// once.
TEST_F(FileCheckTest, AScanOrABrowseDuringTheWaitIsTakenOnceTheVerdictIsIn) {
  session.SetWaitScale(kIdentifyingWaitScale);
  Connect({.verdictAfter = std::chrono::milliseconds(300)});
  session.SetWaitScale(kIdentifyingWaitScale);
  WriteHere("Target Software.bin", Firmware());
  const std::string other = WriteHere("other.bin", Firmware());
  window.fileDialogAnswer = other;
  bool pressed = false;
  window.onPump = [&] {
    if (std::exchange(pressed, true)) return;
    OnBrowseFile(session);
    OnDeviceChange(session, DeviceEvent::Arrival);
    OnBrowseFile(session);
    OnDeviceChange(session, DeviceEvent::Arrival);
  };
  AutoCheckFile(session);
  window.onPump = nullptr;

  ASSERT_TRUE(pressed);
  EXPECT_EQ(window.fileDialogs.size(), 1u);
  EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
  // The first check's verdict came before the dialog opened.
  const auto& log = window.log;
  const auto verdict = std::find(log.begin(), log.end(), std::string("ShowMessage: ") + kAccepted);
  const auto dialog = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("AskFirmwareFile", 0) == 0;
  });
  EXPECT_LT(verdict, dialog);
  // Out and in strictly by turns: every request answered before the next
  // went out (the Browse's check, then the scan's identification and its
  // check of the browsed file).
  sim_->RecordTranscript({});
  std::istringstream lines(ReadTranscript());
  std::vector<std::string> directions;
  for (std::string line; std::getline(lines, line);) directions.push_back(line.substr(0, line.find(' ')));
  ASSERT_EQ(directions.size(), 8u);
  for (std::size_t i = 0; i < directions.size(); ++i) EXPECT_EQ(directions[i], i % 2 == 0 ? "out" : "in") << i;
  EXPECT_EQ(window.message, kAccepted);
}

// A device arrival during an automatic check's wait runs its scan once the
// verdict is in; when that scan's own automatic check finds no file, or
// several, it leaves no check marked active and the window asks for a file.
TEST_F(FileCheckTest, AScanAfterTheWaitThatFindsNoSingleFileLeavesNoCheckActive) {
  for (int filesThen : {0, 2}) {
    SCOPED_TRACE(filesThen);
    session.channel.StopThreads();
    session.SetWaitScale(kIdentifyingWaitScale);
    Connect({.verdictAfter = std::chrono::milliseconds(200)});
    session.SetWaitScale(kIdentifyingWaitScale);
    session.file.lastCheckedPath.clear();
    WriteHere("Target Software.bin", Firmware());
    bool pressed = false;
    window.onPump = [&] {
      if (std::exchange(pressed, true)) return;
      fs::remove("Target Software.bin");
      for (int i = 0; i < filesThen; ++i) WriteHere("Target Software " + std::to_string(i) + ".bin", Firmware());
      OnDeviceChange(session, DeviceEvent::Arrival);
    };
    AutoCheckFile(session);
    window.onPump = nullptr;

    ASSERT_TRUE(pressed);
    EXPECT_FALSE(session.file.fileCheckActive);
    EXPECT_EQ(session.CurrentActivity(), Activity::Idle);
    EXPECT_TRUE(session.file.selectedPath.empty());
    EXPECT_FALSE(window.enabled[Control::Upgrade]);
    EXPECT_TRUE(BrowseHasFocusAndDefault());
    for (int i = 0; i < filesThen; ++i) fs::remove("Target Software " + std::to_string(i) + ".bin");
  }
}

TEST_F(FileCheckTest, NoFileCheckStartsWhileAnUpgradeRuns) {
  Connect();
  WriteHere("Target Software.bin", Firmware());
  AutoCheckFile(session);
  ASSERT_EQ(window.message, kAccepted);
  const std::string checked = session.file.selectedPath;
  // An answer is ready, so a Browse that was let through would open a dialog and change the
  // selection, and both are checked below.
  window.fileDialogAnswer = (dir_ / "other.bin").string();
  int clicks = 0;
  window.onPump = [&] {
    // Browse pressed and a device arrival dispatched by the run's pumps.
    ++clicks;
    OnBrowseFile(session);
    OnDeviceChange(session, DeviceEvent::Arrival);
  };

  OnUpgrade(session);

  // Without a single pump during the run the handlers would not have been called, and the checks
  // below would prove nothing.
  EXPECT_GT(clicks, 0);
  EXPECT_TRUE(window.fileDialogs.empty());
  EXPECT_EQ(session.file.selectedPath, checked);
  // Still set from the accepted check: neither Browse nor the device arrival has reset it during
  // the run.
  EXPECT_TRUE(session.file.fileCheckActive);
}

// Each way a check ends leaves its outcome, where the check decides it: the
// file refused before the unit is asked, the pick finding no single file,
// and each of the unit's answers or its silence.
TEST_F(FileCheckTest, EachWayACheckEndsLeavesItsOutcome) {
  FirmwareFileRecipe truncated = Firmware();
  truncated.truncateTo = 100;
  FirmwareFileRecipe malformed = Firmware();
  malformed.version1 = FixedField("x");
  FirmwareFileRecipe huge = Firmware();
  huge.images[0].claimedSize = (std::uint64_t{1} << 32) + 1000;
  huge.images[0].actualSize = 1000;
  struct Case {
    const char* name;
    UnitSetup unit;
    std::optional<FirmwareFileRecipe> file;  // none: no file at the path
    CheckVariant variant;
    FileCheckOutcome outcome;
  };
  const Case cases[] = {
      {"accepted", {}, Firmware(), CheckVariant::Browse, FileCheckOutcome::Accepted},
      {"refused", {.verdict = 0x00}, Firmware(), CheckVariant::Browse, FileCheckOutcome::Refused},
      {"neither", {.verdict = 0x42}, Firmware(), CheckVariant::Automatic, FileCheckOutcome::OtherVerdict},
      {"silent", {.verdict = std::nullopt}, Firmware(), CheckVariant::Browse, FileCheckOutcome::NoVerdict},
      {"missing", {}, std::nullopt, CheckVariant::Browse, FileCheckOutcome::CannotOpen},
      {"in its header", {}, truncated, CheckVariant::Browse, FileCheckOutcome::IncompleteHeader},
      {"version", {}, malformed, CheckVariant::Automatic, FileCheckOutcome::MalformedVersion},
      {"beyond 32 bits", {}, huge, CheckVariant::Browse, FileCheckOutcome::TooLarge},
      {"old boot loader, set 2", {.motherBootVersion = "00.00.03", .motherType = 2}, Firmware(),
       CheckVariant::Automatic, FileCheckOutcome::OldLoaderSetMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.channel.StopThreads();
    Connect(c.unit);
    const std::string path = (dir_ / "named.bin").string();
    fs::remove(path);
    if (c.file) Write(path, *c.file);
    CheckNamedFile(session, path, c.variant);
    EXPECT_EQ(session.LastFileCheckOutcome(), c.outcome);
    // The unit was asked exactly when the outcome is its answer or silence.
    const bool asked = c.outcome == FileCheckOutcome::Accepted || c.outcome == FileCheckOutcome::Refused ||
                       c.outcome == FileCheckOutcome::OtherVerdict || c.outcome == FileCheckOutcome::NoVerdict;
    EXPECT_EQ(!Facts().empty(), asked);
  }
  // The pick that finds none leaves its own outcome, and asks nothing.
  session.channel.StopThreads();
  Connect();
  session.file.lastCheckedPath.clear();  // else it checks the last Browse's file again
  AutoCheckFile(session);
  EXPECT_EQ(session.LastFileCheckOutcome(), FileCheckOutcome::NoSingleFile);
  EXPECT_TRUE(Facts().empty());
}

// "Warning: Invalid File" stays as it is; the reason follows it as a text of
// its own: the unit's refusal, or why the file cannot be firmware. A check
// that ends otherwise gives none.
TEST_F(FileCheckTest, AnInvalidFileIsFollowedByItsReason) {
  FirmwareFileRecipe truncated = Firmware();
  truncated.truncateTo = 100;
  FirmwareFileRecipe malformed = Firmware();
  malformed.version1 = FixedField("x");
  struct Case {
    const char* name;
    UnitSetup unit;
    FirmwareFileRecipe file;
    CheckVariant variant;
    std::string message;
    std::string reason;
  };
  const Case cases[] = {
      {"refused", {.verdict = 0x00}, Firmware(), CheckVariant::Browse, kInvalid,
       "The device checked this file and refused it. No firmware was sent to the device."},
      {"in its header", {}, truncated, CheckVariant::Browse, kInvalid,
       "This file cannot be firmware: it ends before its header is complete. No firmware was sent to the device."},
      {"version", {}, malformed, CheckVariant::Automatic, kInvalid,
       "This file cannot be firmware: its version is not written as a version number. No firmware was sent to "
       "the device."},
      {"accepted", {}, Firmware(), CheckVariant::Browse,
       "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.channel.StopThreads();
    Connect(c.unit);
    const std::string path = (dir_ / "named.bin").string();
    Write(path, c.file);
    CheckNamedFile(session, path, c.variant);
    EXPECT_EQ(window.message, c.message);
    EXPECT_EQ(window.messageReason, c.reason);
  }
}

// A named file is judged without a dialog and without the search: the
// "*Target Software*.bin" beside it is never told to the unit. As a Browse
// it goes in the full layout and becomes the file a later automatic check
// takes; as the automatic pick, an old boot loader gets the short facts.
TEST_F(FileCheckTest, ANamedFileIsTheOnlyOneTheUnitJudges) {
  Connect({.motherBootVersion = "00.00.03"});
  FirmwareFileRecipe beside = Firmware();
  beside.image(ImageName::M1).claimedSize = 77;
  WriteHere("Target Software.bin", beside);
  const std::string named = Write(dir_ / "named.bin", Firmware());

  CheckNamedFile(session, named);
  EXPECT_TRUE(window.fileDialogs.empty());
  EXPECT_EQ(Facts(), FullFacts(1000, 2000, Address(ImageName::M1), Address(ImageName::S1), "KV-40-01", "01.00.00"));
  EXPECT_EQ(session.file.selectedPath, named);
  EXPECT_EQ(session.file.lastCheckedPath, named);
  EXPECT_EQ(window.pathText, named);
  EXPECT_EQ(window.message, kAccepted);
  EXPECT_TRUE(UpgradeHasFocusAndDefault());
  // One request and its answer, nothing of the file beside it.
  sim_->RecordTranscript({});
  const std::string transcript = ReadTranscript();
  EXPECT_EQ(std::count(transcript.begin(), transcript.end(), '\n'), 2) << transcript;

  session.file.lastCheckedPath.clear();
  CheckNamedFile(session, named, CheckVariant::Automatic);
  EXPECT_EQ(Facts(20), (Bytes{0x01, 0x03, 0xFF, 0xFF, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0xD0, 0x07, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(session.file.shortFactsPath, named);
  EXPECT_TRUE(session.file.lastCheckedPath.empty());
  EXPECT_EQ(session.LastFileCheckOutcome(), FileCheckOutcome::Accepted);
}

// A front end that names its file scans without the automatic check: a
// ready unit is told of no file, though a "*Target Software*.bin" is there.
// The window's scan checks that file, as it always has.
TEST_F(FileCheckTest, AScanWithoutTheAutomaticCheckTellsTheUnitOfNoFile) {
  session.SetWaitScale(kIdentifyingWaitScale);
  Connect();
  session.SetWaitScale(kIdentifyingWaitScale);
  WriteHere("Tavix Target Software.bin", Firmware());

  ScanAndIdentify(session);
  EXPECT_EQ(session.LastScanOutcome(), ScanOutcome::Ready);
  EXPECT_TRUE(Facts().empty());
  EXPECT_EQ(session.LastFileCheckOutcome(), std::nullopt);
  EXPECT_EQ(window.message, kConnectText);

  ScanDevices(session);
  EXPECT_EQ(session.LastScanOutcome(), ScanOutcome::Ready);
  EXPECT_FALSE(Facts().empty());
  EXPECT_EQ(session.LastFileCheckOutcome(), FileCheckOutcome::Accepted);
}

// A device event during the automatic check of a scan runs its own scan
// once the verdict is in; that later scan's outcome stands, not the one the
// first scan reached before it.
TEST_F(FileCheckTest, AScanTakenInsideAnotherScansCheckHasTheLaterWord) {
  session.SetWaitScale(kIdentifyingWaitScale);
  Connect({.verdictAfter = std::chrono::milliseconds(200)});
  session.SetWaitScale(kIdentifyingWaitScale);
  WriteHere("Target Software.bin", Firmware());
  SimProfile none;
  none.units.clear();
  SimBackend empty(none);
  bool pressed = false;
  window.onPump = [&] {
    if (std::exchange(pressed, true)) return;
    session.SetBackend(&empty);  // the unit is gone by the time the deferred scan looks
    OnDeviceChange(session, DeviceEvent::Arrival);
  };
  ScanDevices(session);
  window.onPump = nullptr;
  session.SetBackend(sim_.get());

  ASSERT_TRUE(pressed);
  EXPECT_EQ(session.LastFileCheckOutcome(), FileCheckOutcome::Accepted);
  EXPECT_EQ(session.LastScanOutcome(), ScanOutcome::NoUnit);
}

}  // namespace
}  // namespace tavix::testing
