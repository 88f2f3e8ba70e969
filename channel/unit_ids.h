// SPDX-License-Identifier: MIT
#pragma once
// The ids a Tavix unit in its upgrade mode has on the bus. The scan, the
// CLI's choice of unit and the simulated unit all take them from here.
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tavix {

inline constexpr std::uint16_t kTavixVendorId = 0x0483;
inline constexpr std::uint16_t kTavixProductIds[] = {0xA1D3, 0xA366};

// An interface of the unit's vendor with one of its product ids.
constexpr bool IsTavixUnit(std::uint16_t vendorId, std::uint16_t productId) {
  return vendorId == kTavixVendorId &&
         std::find(std::begin(kTavixProductIds), std::end(kTavixProductIds), productId) != std::end(kTavixProductIds);
}

}  // namespace tavix
