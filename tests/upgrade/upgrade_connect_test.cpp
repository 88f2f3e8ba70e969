// SPDX-License-Identifier: MIT
// The road of one upgrade from the unit's arrival: scan, identification and
// automatic file check, then the Upgrade action, then the next arrival.
#include <gtest/gtest.h>

#include "session/dialog_handlers.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

class UpgradeConnectTest : public UpgradeFixture {
 protected:
  void SetUp() override {
    UpgradeFixture::SetUp();
    // The identification does not pump and has a single round.
    session.SetWaitScale(kIdentifyingWaitScale);
  }
};

TEST_F(UpgradeConnectTest, FromArrivalToTheNextArrival) {
  struct Case {
    const char* name;
    SimUnitProfile unit;
    std::string sentence;
  };
  SimUnitProfile longForm;
  longForm.serial.reset();
  longForm.longVersions = true;
  longForm.softwareVersion = "01.02.03.04";
  const Case cases[] = {
      {"short identity", SimUnitProfile{}, Success("SN000123", "01.02.03", "01.00.00")},
      {"long versions, no serial", longForm, Success("NA", "01.02.03.04", "01.00.00")},
  };
  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 7000, 3000, 6000, 2000);
  ASSERT_TRUE(WriteFileBytes(dir_ / "Tavix Target Software 1.bin", BuildFirmwareFile(recipe)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session.channel.Close();
    backend_ = std::make_unique<SimBackend>(SimProfile{{c.unit}, {}, session.WaitScale()});
    session.SetBackend(backend_.get());
    session.channel.StartThreads();
    session.file.selectedPath.clear();
    session.file.lastCheckedPath.clear();

    OnDeviceChange(session, DeviceEvent::Arrival);
    ASSERT_EQ(window_.message, "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
    ASSERT_TRUE(session.unit.deviceReady);

    OnUpgrade(session);

    const auto [mother, slave] =
        ChosenImages(recipe, session.unit.DeviceIdentity.motherType, session.unit.DeviceIdentity.slaveType);
    EXPECT_EQ(Unit().mother, mother);
    EXPECT_EQ(Unit().slave, slave);
    EXPECT_EQ(window_.lastStatus, c.sentence);
    EXPECT_FALSE(ScratchLeft());

    // The run is over: the next arrival is served and sets the window up
    // for the next upgrade.
    OnDeviceChange(session, DeviceEvent::Arrival);
    EXPECT_EQ(window_.message, "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
    EXPECT_TRUE(window_.enabled[Control::Upgrade]);
  }
}

TEST_F(UpgradeConnectTest, DeviceEventsAndEnterDuringATransferAreDropped) {
  Connect();
  const fs::path chosen = Select(FileOf(HeaderForm::Header128, 5000, 3000));
  window_.pathText = (dir_ / "typed.bin").string();
  window_.deviceListPaths.clear();
  bool acted = false;
  window_.onPump = [&] {
    if (acted || !session.UpgradeInProgress()) return;
    acted = true;
    const std::size_t logged = window_.log.size();
    OnDeviceChange(session, DeviceEvent::RemoveComplete);
    OnDeviceChange(session, DeviceEvent::Arrival);
    OnOK(session);
    EXPECT_EQ(window_.log.size(), logged);
  };
  OnUpgrade(session);
  window_.onPump = nullptr;
  ASSERT_TRUE(acted);
  EXPECT_EQ(session.file.selectedPath, chosen.string());
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  // The events were not kept for later: no scan ran after the transfer.
  EXPECT_TRUE(window_.deviceListPaths.empty());
  EXPECT_EQ(window_.message, kConnectNote);

  // Outside a run, Enter takes the path box as the file to upgrade with.
  OnOK(session);
  EXPECT_EQ(session.file.selectedPath, window_.pathText);
  EXPECT_EQ(window_.message, "File not found.");
}

// Enter reaches the Upgrade action whatever the buttons show; the run itself
// refuses a unit it must not serve, and a file check's wait keeps it out.
TEST_F(UpgradeConnectTest, EnterNeverUpgradesWhatTheWindowRefused) {
  const FirmwareFileRecipe recipe = FileOf(HeaderForm::Header128, 7000, 3000);
  const fs::path file = dir_ / "Tavix Target Software 1.bin";
  ASSERT_TRUE(WriteFileBytes(file, BuildFirmwareFile(recipe)));
  const fs::path transcript = dir_ / "transcript.txt";
  auto arrive = [&](SimUnitProfile unit) {
    session.channel.Close();
    backend_ = std::make_unique<SimBackend>(SimProfile{{std::move(unit)}, {}, session.WaitScale()});
    ASSERT_TRUE(backend_->RecordTranscript(transcript));
    session.SetBackend(backend_.get());
    session.channel.StartThreads();
    session.file.selectedPath.clear();
    session.file.lastCheckedPath.clear();
    OnDeviceChange(session, DeviceEvent::Arrival);
  };

  SimUnitProfile otherHardware;
  otherHardware.hardwareTag = "V02";
  arrive(otherHardware);
  ASSERT_EQ(window_.message, "Incompatible Hardware.");
  window_.pathText = file.string();
  OnOK(session);
  EXPECT_EQ(window_.message, "Incompatible Hardware.");
  EXPECT_FALSE(Unit().toldOfFile);

  // A unit another program holds: nothing at all is sent to it.
  SimUnitProfile held;
  held.inUse = true;
  arrive(held);
  EXPECT_EQ(window_.message, "The unit is in use by another program");
  EXPECT_FALSE(session.unit.deviceReady);
  OnOK(session);
  EXPECT_EQ(window_.message, kConnectNote);
  session.channel.StopThreads();
  backend_->RecordTranscript({});
  EXPECT_EQ(ReadText(transcript), "");

  // Inside the automatic check's wait, "&Upgrade" and Enter do nothing; the
  // check's own verdict then stands. The unit leaves that check unanswered:
  // its wait is shortened once the window asks for a file, when the
  // identification's waits are over.
  SimUnitProfile slowVerdict;
  slowVerdict.validateVerdict.answers = {std::nullopt, 0x11};
  window_.onLog = [this](const std::string& line) {
    if (line == "ShowMessage: Do you want to upgrade the device?  Browse a file for upgrade")
      TimeOutAfter(session, AnswerWaitKind::FileCheck, kSilentWait);
  };
  bool pressed = false;
  window_.onPump = [&] {
    if (pressed || session.CurrentActivity() != Activity::CheckingFile) return;
    pressed = true;
    window_.pathText = file.string();
    OnOK(session);
    OnUpgrade(session);
  };
  arrive(slowVerdict);
  window_.onPump = nullptr;
  window_.onLog = nullptr;
  ASSERT_TRUE(pressed);
  EXPECT_FALSE(Unit().receiving);
  EXPECT_EQ(window_.message, "Communication error: Reset the device and try again");
  EXPECT_EQ(window_.lastStatus, "");
}

}  // namespace
}  // namespace tavix::testing
