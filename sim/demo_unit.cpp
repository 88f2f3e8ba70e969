// SPDX-License-Identifier: MIT
#include "sim/demo_unit.h"

#include "sim/firmware_builder.h"

namespace tavix {

// Supplies the two inputs of a demo: a default profile whose first unit gets full-speed USB
// timing, and a file whose images are written at full claimed size, 312,000 bytes in all.
SimProfile DemoProfile() {
  SimProfile profile;
  profile.units.front().timing = SimTiming::UsbFullSpeed;
  return profile;
}

std::vector<std::uint8_t> DemoFirmware() {
  FirmwareFileRecipe recipe;
  recipe.image(ImageName::M1).claimedSize = 120000;
  recipe.image(ImageName::S1).claimedSize = 40000;
  recipe.image(ImageName::M2).claimedSize = 110000;
  recipe.image(ImageName::S2).claimedSize = 42000;
  recipe.version1 = FixedField("01.02.04");
  recipe.version2 = FixedField("01.02.04");
  return BuildFirmwareFile(recipe);
}

}  // namespace tavix
