// SPDX-License-Identifier: MIT
#pragma once
// Requests as the utility puts them on the wire, built byte by byte so the
// simulated unit is tested against the wire format itself.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/image_crc.h"

namespace tavix::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kBlockData = 1008;
inline constexpr std::uint32_t kMotherPart = 0x00000102;
inline constexpr std::uint32_t kSlavePart = 0x00000202;

inline void PutLittleEndian(Bytes& report, std::size_t offset, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) report[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A 1024-byte command report with bytes 2 to 9 at 0xFF.
inline Bytes CommandRequest(std::uint8_t command) {
  Bytes report(1024, 0);
  report[0] = 0x01;
  report[1] = command;
  for (int i = 2; i < 10; ++i) report[i] = 0xFF;
  return report;
}

inline Bytes IdentifyRequest() { return CommandRequest(0x01); }
inline Bytes StartRequest() { return CommandRequest(0x02); }
inline Bytes ExitRequest() { return CommandRequest(0x04); }

inline Bytes ReadVersionsRequest() {
  Bytes report(1024, 0);
  for (int i = 0; i < 10; ++i) report[i] = 0xFF;
  return report;
}

inline Bytes ValidateRequest(std::uint64_t motherSize, std::uint64_t slaveSize) {
  Bytes report = CommandRequest(0x03);
  PutLittleEndian(report, 4, motherSize, 8);
  PutLittleEndian(report, 12, slaveSize, 8);
  return report;
}

// An IMAGE_BLOCK with up to 1008 data bytes (the rest zero) and its ImageCrc.
inline Bytes ImageBlock(std::uint32_t part, std::uint32_t totalSize, std::span<const std::uint8_t> data) {
  Bytes report(1024, 0);
  PutLittleEndian(report, 0, part, 4);
  PutLittleEndian(report, 4, totalSize, 4);
  for (std::size_t i = 0; i < data.size() && i < kBlockData; ++i) report[16 + i] = data[i];
  PutLittleEndian(report, 8, ImageCrc(std::span(report).subspan(16)), 4);
  return report;
}

// Image bytes that differ from block to block and from position to position.
inline Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 1008 + seed);
  return bytes;
}

// The `index`th 1008-byte block of `image` (short or empty past its end).
inline std::span<const std::uint8_t> BlockOf(const Bytes& image, std::size_t index) {
  const std::size_t start = std::min(image.size(), index * kBlockData);
  return std::span(image).subspan(start, std::min(kBlockData, image.size() - start));
}

}  // namespace tavix::testing
