// SPDX-License-Identifier: MIT
#include "bench/upgrade_setup.h"

#include <unistd.h>

#include <string>
#include <system_error>

#include "ports/window_ops.h"
#include "session/upgrade_run.h"
#include "sim/firmware_builder.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

SimProfile ProfileWith(SimTiming timing) {
  SimProfile profile;
  profile.units[0].timing = timing;
  return profile;
}

}  // namespace

UpgradeSetup::UpgradeSetup(SimTiming timing, std::uint32_t motherSize, std::uint32_t slaveSize)
    : backend_(ProfileWith(timing)), motherSize_(motherSize), slaveSize_(slaveSize) {
  // The working directory belongs to the whole process, so the old one is saved before the change
  // for the destructor to go back to.
  previousDir_ = fs::current_path();
  dir_ = fs::temp_directory_path() / ("tavix-upgrade-bench-" + std::to_string(getpid()));
  fs::create_directories(dir_);
  fs::current_path(dir_);

  FirmwareFileRecipe recipe;
  recipe.images[0].claimedSize = motherSize;
  recipe.images[1].claimedSize = slaveSize;
  WriteFileBytes(dir_ / "firmware.bin", BuildFirmwareFile(recipe));
  session_.file.selectedPath = (dir_ / "firmware.bin").string();
  session_.file.side1Version = session_.file.side2Version = session_.file.fileVersionText = recipe.version1;


  OpenResult opened = backend_.Open(SimBackend::UnitPath(0));
  session_.channel.Open(opened.device);
  session_.channel.StartThreads();
  // No identification runs here, so the identity and the count of one device are set by hand.
  session_.unit.DeviceIdentity.serialNumber = "SN000123";
  session_.unit.DeviceIdentity.softwareVersion = "01.02.03";
  session_.unit.DeviceIdentity.motherType = 1;
  session_.unit.DeviceIdentity.slaveType = 1;
  session_.scan.deviceCount = 1;
}

// Closes the channel while the backend, declared before the session and so destroyed after it,
// still exists. The directory is left before it is removed, and the error code keeps a failed
// removal from throwing out of the destructor.
UpgradeSetup::~UpgradeSetup() {
  session_.channel.Close();
  fs::current_path(previousDir_);
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

bool UpgradeSetup::Run() {
  session_.unit.deviceReady = true;  // the success path leaves the window waiting for a unit
  OnUpgrade(session_);
  bool whole = false;
  backend_.InspectUnit(0, [&](const SimulatedUnit& unit) {
    // Judged by length: after a run set up with 600,000 and 424,000 bytes, the unit must hold
    // images of exactly those sizes.
    whole = unit.MotherImage().size() == motherSize_ && unit.SlaveImage().size() == slaveSize_;
    blocks_ = unit.BlocksReceived();
  });
  return whole && session_.transfer.transferFailed == 0;
}

}  // namespace tavix
