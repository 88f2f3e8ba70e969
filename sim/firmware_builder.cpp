// SPDX-License-Identifier: MIT
#include "sim/firmware_builder.h"

#include <algorithm>
#include <fstream>

namespace tavix {
namespace {

// Turns a recipe into the bytes of a firmware file. BuildFirmwareFile picks the header form, lets
// Header128 or Header64 lay the recipe's fields at fixed offsets in a zeroed buffer, then appends
// generated image bytes and cuts the result last. Header size fields come from claimedSize alone,
// so they need not match the data that follows. The Put helpers do no bounds check: the header
// must already have its full size.
void PutBigEndian64(std::vector<std::uint8_t>& file, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) file[offset + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

template <std::size_t N>
void Put(std::vector<std::uint8_t>& file, std::size_t offset, const std::array<std::uint8_t, N>& bytes,
         std::size_t count = N) {
  std::copy_n(bytes.begin(), std::min(count, N), file.begin() + offset);
}

void FillRange(std::vector<std::uint8_t>& file, std::size_t from, std::size_t to, std::uint8_t value) {
  std::fill(file.begin() + from, file.begin() + to, value);
}

// FillRange excludes its end, so the fill covers bytes 1 to 15 and leaves the marker in byte 0.
// The sizes follow at 16, 24, 32 and 40, the addresses at 48, 52, 56 and 60.
std::vector<std::uint8_t> Header128(const FirmwareFileRecipe& recipe) {
  std::vector<std::uint8_t> header(kHeader128Size, 0);
  header[0] = kHeader128Marker;
  FillRange(header, 1, 16, recipe.unreadFill);
  for (std::size_t i = 0; i < 4; ++i) {
    PutBigEndian64(header, 16 + 8 * i, recipe.images[i].claimedSize);
    Put(header, 48 + 4 * i, recipe.images[i].appAddress);
  }
  Put(header, 64, recipe.tag1);
  Put(header, 80, recipe.tag2);
  Put(header, 96, recipe.version1);
  Put(header, 112, recipe.version2);
  return header;
}

std::vector<std::uint8_t> Header64(const FirmwareFileRecipe& recipe) {
  std::vector<std::uint8_t> header(kHeader64Size, 0);
  PutBigEndian64(header, 0, recipe.images[0].claimedSize);
  PutBigEndian64(header, 8, recipe.images[1].claimedSize);
  Put(header, 16, recipe.images[0].appAddress);
  Put(header, 20, recipe.images[1].appAddress);
  FillRange(header, 24, 32, recipe.unreadFill);
  Put(header, 32, recipe.tag1, 8);
  FillRange(header, 40, 48, recipe.unreadFill);
  Put(header, 48, recipe.version1, 14);
  FillRange(header, 62, 64, recipe.unreadFill);
  return header;
}

}  // namespace

std::vector<std::uint8_t> ImageBytes(std::uint32_t seed, std::size_t size) {
  // xorshift32; the seed is mixed first so that seeds 0, 1, 2... differ at once.
  std::uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  // Xorshift never leaves zero, so a zero state would make every byte of the image 0.
  if (state == 0) state = 1;
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::vector<std::uint8_t> BuildFirmwareFile(const FirmwareFileRecipe& recipe) {
  const bool is128 = recipe.form == HeaderForm::Header128;
  std::vector<std::uint8_t> file = is128 ? Header128(recipe) : Header64(recipe);
  const std::size_t imageCount = is128 ? 4 : 2;
  for (std::size_t i = 0; i < imageCount; ++i) {
    const FirmwareImageRecipe& image = recipe.images[i];
    const auto data = ImageBytes(image.seed, image.actualSize.value_or(image.claimedSize));
    file.insert(file.end(), data.begin(), data.end());
  }
  // Only ever shortens: a limit at or above the file's size changes nothing, and a small one can
  // cut into the header.
  if (recipe.truncateTo && *recipe.truncateTo < file.size()) file.resize(*recipe.truncateTo);
  return file;
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a late write error still shows in the state returned
  // below. A failed open also ends up false here.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace tavix
