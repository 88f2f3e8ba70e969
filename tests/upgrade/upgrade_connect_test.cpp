// The road of one upgrade from the unit's arrival: scan, identification and
// automatic file check, then the Upgrade action, then the next arrival.
#include <gtest/gtest.h>

#include "app/dialog_handlers.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

class UpgradeConnectTest : public UpgradeFixture {};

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
    StopReportThreads();
    DeviceHandle.Replace(nullptr);
    backend_ = std::make_unique<SimBackend>(SimProfile{{c.unit}, {}, WaitScale()});
    InstallBackend(backend_.get());
    StartReportThreads();
    selectedPath.clear();
    lastCheckedPath.clear();

    OnDeviceChange(DeviceEvent::Arrival);
    ASSERT_EQ(window_.message, "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.");
    ASSERT_TRUE(deviceReady);

    OnUpgrade();

    const auto [mother, slave] = ChosenImages(recipe, DeviceIdentity.motherType, DeviceIdentity.slaveType);
    EXPECT_EQ(Unit().mother, mother);
    EXPECT_EQ(Unit().slave, slave);
    EXPECT_EQ(window_.lastStatus, c.sentence);
    EXPECT_FALSE(ScratchFileExists());

    // The run is over: the next arrival is served and sets the window up
    // for the next upgrade.
    OnDeviceChange(DeviceEvent::Arrival);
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
    if (acted || UpgradeInProgress == 0) return;
    acted = true;
    const std::size_t logged = window_.log.size();
    OnDeviceChange(DeviceEvent::RemoveComplete);
    OnDeviceChange(DeviceEvent::Arrival);
    OnOK();
    EXPECT_EQ(window_.log.size(), logged);
  };
  OnUpgrade();
  window_.onPump = nullptr;
  ASSERT_TRUE(acted);
  EXPECT_EQ(selectedPath, chosen.string());
  EXPECT_EQ(window_.lastStatus, Success("SN000123", "01.02.03", "01.00.00"));
  // The events were not kept for later: no scan ran after the transfer.
  EXPECT_TRUE(window_.deviceListPaths.empty());
  EXPECT_EQ(window_.message, kConnectNote);

  // Outside a run, Enter takes the path box as the file to upgrade with.
  OnOK();
  EXPECT_EQ(selectedPath, window_.pathText);
  EXPECT_EQ(window_.message, "File not found.");
}

}  // namespace
}  // namespace tavix::testing
