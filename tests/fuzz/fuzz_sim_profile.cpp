// Fuzzes the simulated unit's profile loader with any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/sim_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tavix::ParseSimProfile(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
