// SPDX-License-Identifier: MIT
#pragma once
// One simulated unit opened into a session's report channel, a firmware file
// selected and the identity a connect sequence leaves, in a working directory
// of its own: what a benchmark needs to run OnUpgrade again and again.
#include <cstdint>
#include <filesystem>

#include "session/session.h"
#include "sim/sim_backend.h"

namespace tavix {

class UpgradeSetup {
 public:
  // The firmware file holds a mother image of `motherSize` bytes and a slave
  // image of `slaveSize` bytes.
  UpgradeSetup(SimTiming timing, std::uint32_t motherSize, std::uint32_t slaveSize);
  ~UpgradeSetup();
  UpgradeSetup(const UpgradeSetup&) = delete;
  UpgradeSetup& operator=(const UpgradeSetup&) = delete;

  // One whole upgrade; false unless the unit rebuilt both images whole.
  bool Run();
  // The blocks the unit took in the last run.
  std::uint32_t Blocks() const { return blocks_; }

 private:
  SimBackend backend_;
  Session session_;
  std::uint32_t motherSize_;
  std::uint32_t slaveSize_;
  std::filesystem::path dir_;
  std::filesystem::path previousDir_;
  std::uint32_t blocks_ = 0;
};

}  // namespace tavix
