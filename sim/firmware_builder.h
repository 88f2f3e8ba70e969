// SPDX-License-Identifier: MIT
#pragma once
// Builds firmware files of either header form for tests and the demo. The
// sizes a header claims are set apart from the image bytes actually written,
// so a file can lie about its data; image contents are deterministic per
// seed, so a test can tell what reached the unit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/firmware_header.h"

namespace tavix {

// A text zero-padded (or cut) to N bytes, as fixed-width fields hold it.
template <std::size_t N = 16>
std::array<std::uint8_t, N> FixedField(std::string_view text) {
  std::array<std::uint8_t, N> field{};
  for (std::size_t i = 0; i < text.size() && i < N; ++i) field[i] = static_cast<std::uint8_t>(text[i]);
  return field;
}

struct FirmwareImageRecipe {
  std::uint64_t claimedSize = 0;           // the header's size field
  std::optional<std::size_t> actualSize;   // bytes written; claimedSize when unset
  std::uint32_t seed = 1;                  // content, see ImageBytes
  AppAddress appAddress{};                 // stored as given
};

struct FirmwareFileRecipe {
  HeaderForm form = HeaderForm::Header128;
  // M1, S1, M2, S2 in this order. A 64-byte header uses M1 as its mother and
  // S1 as its slave image and ignores M2 and S2.
  std::array<FirmwareImageRecipe, 4> images{{{0, {}, 1, {}}, {0, {}, 2, {}}, {0, {}, 3, {}}, {0, {}, 4, {}}}};
  // Stored as given; a 64-byte header takes the first 8 tag bytes and the
  // first 14 version bytes of set 1.
  TagField tag1 = FixedField("KV-40-01");
  TagField tag2 = FixedField("KV-40-01");
  VersionField version1 = FixedField("01.00.00");
  VersionField version2 = FixedField("02.00.00");
  // Written into the header bytes the system never reads, to show they are
  // ignored. Byte 0 of a 128-byte header stays 0x70.
  std::uint8_t unreadFill = 0;
  // Cuts the finished file to this many bytes (a file shorter than its header).
  std::optional<std::size_t> truncateTo;

  FirmwareImageRecipe& image(ImageName name) { return images[static_cast<std::size_t>(name)]; }
};

// `size` bytes of a fixed sequence that depends on `seed` alone.
std::vector<std::uint8_t> ImageBytes(std::uint32_t seed, std::size_t size);

// The whole file: header, then the images back to back (M1, S1, M2, S2).
std::vector<std::uint8_t> BuildFirmwareFile(const FirmwareFileRecipe& recipe);

// Writes bytes to a file; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace tavix
