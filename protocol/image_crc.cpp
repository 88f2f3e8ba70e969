// SPDX-License-Identifier: MIT
#include "protocol/image_crc.h"

#include <array>

namespace tavix {
namespace {

// Entry i is the CRC of i placed in the top four bits of the register.
constexpr std::array<std::uint32_t, 16> MakeNibbleTable() {
  std::array<std::uint32_t, 16> table{};
  for (std::uint32_t i = 0; i < 16; ++i) {
    std::uint32_t crc = i << 28;
    for (int bit = 0; bit < 4; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint32_t, 16> kNibbleTable = MakeNibbleTable();
static_assert(kNibbleTable[1] == 0x04C11DB7u);

}  // namespace

std::uint32_t ImageCrc(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i + 4 <= data.size(); i += 4) {
    const std::uint32_t word = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) |
                               (static_cast<std::uint32_t>(data[i + 3]) << 24);
    crc ^= word;
    for (int step = 0; step < 8; ++step) crc = (crc << 4) ^ kNibbleTable[crc >> 28];
  }
  return crc;
}

}  // namespace tavix
