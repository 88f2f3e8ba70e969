// SPDX-License-Identifier: MIT
#pragma once
// ImageCrc: the 32-bit check the unit computes over the data of an image
// block (the CRC unit convention of the unit's mother processor).
#include <cstdint>
#include <span>

namespace tavix {

// CRC-32 (polynomial 0x04C11DB7, initial 0xFFFFFFFF, no reflection, no final
// xor) over the data read as little-endian 32-bit words, each fed most
// significant bit first, four bits per step. `data` is a whole number of
// words: the 1008 data bytes of a block (bytes 16 to 1023).
std::uint32_t ImageCrc(std::span<const std::uint8_t> data);

}  // namespace tavix
