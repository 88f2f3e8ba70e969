#pragma once
// One case of the upgrade soak: a firmware file and the profile of the
// simulated unit it is flashed into, drawn at random, and what a sound run
// may and must do with them. A case is kept as two files (firmware.bin and
// profile.json) so that a failing one can be run again alone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/sim_profile.h"

namespace tavix::soak {

using Bytes = std::vector<std::uint8_t>;

struct SoakCase {
  Bytes file;
  std::string profileJson;
};

// What the parser of this build accepts beyond the fixed set of faults,
// probed once, so the soak draws every fault the profile offers.
struct ProfileFeatures {
  bool resendForever = false;  // block fault "resend-forever"
  bool answerLists = false;    // "validate" as a list of answers
};
ProfileFeatures ProbeProfileFeatures();

SoakCase DrawCase(std::mt19937_64& random, const ProfileFeatures& features);

bool WriteCase(const SoakCase& soakCase, const std::filesystem::path& dir);
std::optional<SoakCase> ReadCase(const std::filesystem::path& dir);

// The images the file holds for a unit of the given variants (1 or 2), as
// the unit must rebuild them; none when the file's header cannot be read.
struct UnitImages {
  Bytes mother;
  Bytes slave;
};
std::optional<UnitImages> ImagesFor(const Bytes& file, int motherType, int slaveType);

// The variants a unit with these boot versions has (0: not recognised).
int MotherTypeOf(const SimUnitProfile& unit);
int SlaveTypeOf(const SimUnitProfile& unit);

}  // namespace tavix::soak
