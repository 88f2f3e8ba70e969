// SPDX-License-Identifier: MIT
#include "sim/firmware_builder.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavix {
namespace {

// The file's bytes are checked at the header's documented offsets, not
// through the parser, so builder and parser cannot share one mistake.
std::uint64_t BigEndianAt(const std::vector<std::uint8_t>& f, std::size_t offset) {
  std::uint64_t value = 0;
  // Each turn shifts the bytes read so far up by 8, so the first byte ends on top. Nothing checks
  // the length: offset + 8 must not pass the end of the file.
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | f[offset + i];
  return value;
}

std::string TextAt(const std::vector<std::uint8_t>& f, std::size_t offset, std::size_t width) {
  // Takes exactly width bytes, zeros included, so padding is compared too.
  return std::string(f.begin() + offset, f.begin() + offset + width);
}

bool ImageAt(const std::vector<std::uint8_t>& f, std::size_t offset, std::uint32_t seed, std::size_t size) {
  const auto expected = ImageBytes(seed, size);
  // The length check must come first: it stops the && before std::equal could read past the end,
  // so a file that is too short gives false.
  return offset + size <= f.size() && std::equal(expected.begin(), expected.end(), f.begin() + offset);
}

FirmwareFileRecipe ExampleRecipe() {
  FirmwareFileRecipe recipe;
  const std::uint64_t sizes[] = {10, 20, 30, 40};
  for (std::size_t i = 0; i < 4; ++i) {
    recipe.images[i].claimedSize = sizes[i];
    recipe.images[i].appAddress = {0x08, 0x00, static_cast<std::uint8_t>(0x40 + i), 0x00};
  }
  recipe.tag1 = FixedField("KV-40-01abcdefgh");
  recipe.tag2 = FixedField("KV40AU01");
  recipe.version1 = FixedField("01.02.03");
  recipe.version2 = FixedField("04.05.06.07");
  return recipe;
}

TEST(FirmwareBuilder, LaysOutA128ByteHeaderFile) {
  FirmwareFileRecipe recipe = ExampleRecipe();
  recipe.unreadFill = 0xEE;
  const auto f = BuildFirmwareFile(recipe);
  ASSERT_EQ(f.size(), 128u + 100u);
  EXPECT_EQ(f[0], 0x70);
  EXPECT_EQ(f[1], 0xEE);
  EXPECT_EQ(f[15], 0xEE);
  EXPECT_EQ(BigEndianAt(f, 16), 10u);
  EXPECT_EQ(BigEndianAt(f, 24), 20u);
  EXPECT_EQ(BigEndianAt(f, 32), 30u);
  EXPECT_EQ(BigEndianAt(f, 40), 40u);
  // Addresses start at byte 48 and take four bytes each, so the third byte of the first is 50 and
  // that of the fourth is 48 + 12 + 2 = 62.
  EXPECT_EQ(f[50], 0x40);
  EXPECT_EQ(f[62], 0x43);
  EXPECT_EQ(TextAt(f, 64, 16), "KV-40-01abcdefgh");
  EXPECT_EQ(TextAt(f, 80, 8), "KV40AU01");
  EXPECT_EQ(TextAt(f, 96, 8), "01.02.03");
  EXPECT_EQ(TextAt(f, 112, 11), "04.05.06.07");
  // Each image starts where the one before it ends. The seeds 1 to 4 follow the image order, so
  // swapped images would not match.
  EXPECT_TRUE(ImageAt(f, 128, 1, 10));
  EXPECT_TRUE(ImageAt(f, 138, 2, 20));
  EXPECT_TRUE(ImageAt(f, 158, 3, 30));
  EXPECT_TRUE(ImageAt(f, 188, 4, 40));
}

TEST(FirmwareBuilder, LaysOutA64ByteHeaderFile) {
  FirmwareFileRecipe recipe = ExampleRecipe();
  recipe.form = HeaderForm::Header64;
  recipe.unreadFill = 0xEE;
  const auto f = BuildFirmwareFile(recipe);
  // Only the first two images are written in this form: 10 + 20 bytes after the header.
  ASSERT_EQ(f.size(), 64u + 30u);
  EXPECT_EQ(BigEndianAt(f, 0), 10u);
  EXPECT_EQ(BigEndianAt(f, 8), 20u);
  EXPECT_EQ(f[18], 0x40);
  EXPECT_EQ(f[22], 0x41);
  EXPECT_EQ(f[24], 0xEE);
  EXPECT_EQ(TextAt(f, 32, 8), "KV-40-01");
  EXPECT_EQ(f[40], 0xEE);
  // The explicit length keeps the six padding zeros; a string made from the bare literal would end
  // at the first zero.
  EXPECT_EQ(TextAt(f, 48, 14), std::string("01.02.03\0\0\0\0\0\0", 14));
  EXPECT_EQ(f[62], 0xEE);
  EXPECT_TRUE(ImageAt(f, 64, 1, 10));
  EXPECT_TRUE(ImageAt(f, 74, 2, 20));
}

TEST(FirmwareBuilder, ClaimedSizesCanLieAboutTheData) {
  FirmwareFileRecipe recipe = ExampleRecipe();
  recipe.image(ImageName::M1).claimedSize = 0x0000000100001000;  // upper bytes set
  // The claimed size goes into the header, while the actual size decides how many bytes follow.
  // Zero for S2 means no data, not a fallback to its claimed 40.
  recipe.image(ImageName::M1).actualSize = 5;
  recipe.image(ImageName::S2).actualSize = 0;
  auto f = BuildFirmwareFile(recipe);
  EXPECT_EQ(BigEndianAt(f, 16), 0x0000000100001000u);
  EXPECT_EQ(f.size(), 128u + 5 + 20 + 30 + 0);

  // The cut may fall inside the header: 100 is below 128, so no image data is left, but the marker
  // stays.
  recipe.truncateTo = 100;
  f = BuildFirmwareFile(recipe);
  EXPECT_EQ(f.size(), 100u);
  EXPECT_EQ(f[0], 0x70);
}

TEST(FirmwareBuilder, ImageBytesDependOnTheSeedAlone) {
  EXPECT_EQ(ImageBytes(7, 64), ImageBytes(7, 64));
  EXPECT_NE(ImageBytes(7, 64), ImageBytes(8, 64));
  const auto longer = ImageBytes(0, 100);
  const auto shorter = ImageBytes(0, 50);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
}

}  // namespace
}  // namespace tavix
