// SPDX-License-Identifier: MIT
#include "firmware/firmware_header.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace tavix {
namespace {

// Checks how raw header bytes become a FirmwareHeader, and the rules applied to its tags, versions
// and image offsets. The parsing tests build a 64-byte or 128-byte array by hand, place values at
// fixed offsets with the small writers below, parse it and compare the result field by field.
// Bytes that belong to no field are filled with noise in some tests, so that reading them would
// change the result. The rules for tags and versions are checked on single fields, without a whole
// header. The tests share only constant data and can run in any order.
template <std::size_t N>
void Put(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::initializer_list<std::uint8_t> values) {
  // Nothing checks the range here: offset plus the number of values must stay within N.
  std::copy(values.begin(), values.end(), bytes.begin() + offset);
}

// Writes the characters only and adds no terminating zero, so text that fills its field runs
// straight into the next one. The text must fit between offset and N.
template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& bytes, std::size_t offset, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + offset);
}

std::array<std::uint8_t, 16> Field(std::string_view text) {
  // The braces zero the whole array first, so text shorter than 16 bytes comes out zero-padded, as
  // the parser is expected to return it. Longer text would write past the end.
  std::array<std::uint8_t, 16> field{};
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

struct SizeCase {
  std::array<std::uint8_t, 8> field;  // as stored, big-endian
  // The expected kept form is the stored field with its eight bytes reversed, upper half included:
  // 1, 2, 3, 4, 0, 0, 0, 0x10 becomes 0x10, 0, 0, 0, 4, 3, 2, 1.
  KeptSize kept;
  // The last four stored bytes read as a big-endian number: 0x12, 0x34 at the end give 0x1234,
  // which is 4660.
  std::uint32_t count;
};

const SizeCase kSizeCases[] = {
    {{0, 0, 0, 0, 0, 0, 0x12, 0x34}, {0x34, 0x12, 0, 0, 0, 0, 0, 0}, 4660},
    // Upper four bytes are never looked at for the byte count.
    {{1, 2, 3, 4, 0, 0, 0, 0x10}, {0x10, 0, 0, 0, 4, 3, 2, 1}, 16},
    {{0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF}, {0xEF, 0xBE, 0xAD, 0xDE, 0, 0, 0, 0}, 0xDEADBEEF},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
};

// Each case in every size slot of both forms, the other slots holding other
// values, so a field read from the wrong offset shows.
TEST(FirmwareHeaderSizes, DecodedInEverySlotOfBothForms) {
  for (const SizeCase& c : kSizeCases) {
    for (std::size_t slot = 0; slot < 4; ++slot) {
      SCOPED_TRACE(testing::Message() << "count " << c.count << " slot " << slot);
      std::array<std::uint8_t, 128> h128{};
      h128[0] = kHeader128Marker;
      // Slots start at byte 16, eight bytes apart, and first get the counts 1 to 4. None of these
      // equals a count in the table, so a mix-up between slots cannot pass unnoticed.
      for (std::size_t s = 0; s < 4; ++s) Put(h128, 16 + 8 * s, {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(s + 1)});
      // This must follow the filler loop, which would otherwise overwrite the case under test.
      std::copy(c.field.begin(), c.field.end(), h128.begin() + 16 + 8 * slot);
      const FirmwareHeader p128 = ParseHeader128(h128);
      // Listed in the order the slots have in the file, so index s here matches the slot at byte
      // 16 + 8 * s.
      const KeptSize kept128[] = {p128.set1.motherSizeKept, p128.set1.slaveSizeKept, p128.set2.motherSizeKept,
                                  p128.set2.slaveSizeKept};
      const std::uint32_t count128[] = {p128.set1.motherSize, p128.set1.slaveSize, p128.set2.motherSize,
                                        p128.set2.slaveSize};
      for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_EQ(count128[s], s == slot ? c.count : s + 1);
        if (s == slot) {
          EXPECT_EQ(kept128[s], c.kept);
        }
      }

      // The 64-byte form has just two size slots, at bytes 0 and 8, so slots 2 and 3 have nothing
      // to test there.
      if (slot >= 2) continue;
      std::array<std::uint8_t, 64> h64{};
      Put(h64, 0, {0, 0, 0, 0, 0, 0, 0, 1});
      Put(h64, 8, {0, 0, 0, 0, 0, 0, 0, 2});
      std::copy(c.field.begin(), c.field.end(), h64.begin() + 8 * slot);
      const FirmwareHeader p64 = ParseHeader64(h64);
      EXPECT_EQ(slot == 0 ? p64.set1.motherSizeKept : p64.set1.slaveSizeKept, c.kept);
      EXPECT_EQ(p64.set1.motherSize, slot == 0 ? c.count : 1u);
      EXPECT_EQ(p64.set1.slaveSize, slot == 1 ? c.count : 2u);
    }
  }
}

TEST(FirmwareHeaderForm, OnlyByte0x70MeansTheLongForm) {
  EXPECT_EQ(DetectForm(0x70), HeaderForm::Header128);
  // The values include both neighbours of 0x70 and its swapped digits, 0x07, so a range check or a
  // test of some bits alone would fail.
  for (const std::uint8_t b : {0x00, 0x07, 0x50, 0x6F, 0x71, 0xF0, 0xFF}) {
    // The cast makes a failure print a number; a std::uint8_t would be streamed as a character.
    EXPECT_EQ(DetectForm(b), HeaderForm::Header64) << int(b);
  }
}

TEST(FirmwareHeader128, FieldsComeFromTheirOffsets) {
  std::array<std::uint8_t, 128> h{};
  h[0] = kHeader128Marker;
  Put(h, 48, {0x08, 0x00, 0x40, 0x00});
  Put(h, 52, {0x08, 0x00, 0x80, 0x00});
  Put(h, 56, {0x11, 0x22, 0x33, 0x44});
  Put(h, 60, {0x55, 0x66, 0x77, 0x88});
  // Both tags fill all 16 bytes with no zero between them and the next field, so a parser that
  // looked for a terminator would run on.
  PutText(h, 64, "KV40AU01tail-one");
  PutText(h, 80, "KV-40-01tail-two");
  PutText(h, 96, "01.02.03.04");
  PutText(h, 112, "AB.CD.EF-long-16");
  const FirmwareHeader p = ParseHeader128(h);

  EXPECT_EQ(p.form, HeaderForm::Header128);
  // The extra parentheses are needed: the preprocessor would split the macro's arguments at the
  // commas inside the braces.
  EXPECT_EQ(p.set1.motherAppAddress, (AppAddress{0x08, 0x00, 0x40, 0x00}));
  EXPECT_EQ(p.set1.slaveAppAddress, (AppAddress{0x08, 0x00, 0x80, 0x00}));
  EXPECT_EQ(p.set2.motherAppAddress, (AppAddress{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(p.set2.slaveAppAddress, (AppAddress{0x55, 0x66, 0x77, 0x88}));
  // Tag and version fields are kept as the 16 stored bytes.
  EXPECT_EQ(p.set1.tag, Field("KV40AU01tail-one"));
  EXPECT_EQ(p.set2.tag, Field("KV-40-01tail-two"));
  EXPECT_EQ(p.set1.version, Field("01.02.03.04"));
  EXPECT_EQ(p.set2.version, Field("AB.CD.EF-long-16"));
  // Mode by set 1's tag alone, although set 2 carries the firmware tag.
  EXPECT_EQ(p.mode, UpgradeMode::Audio);

  // Bytes 1 to 15 are never read; 0x70 makes it a 128-byte header whatever follows.
  std::array<std::uint8_t, 128> noisy = h;
  for (std::size_t i = 1; i < 16; ++i) noisy[i] = 0xEE;
  // Compares the whole header, so noise leaking into any compared field would fail.
  EXPECT_EQ(ParseHeader128(noisy), p);
}

TEST(FirmwareHeader64, OnlySetOneFilledWithShortFieldsPadded) {
  std::array<std::uint8_t, 64> h{};
  Put(h, 16, {0xA1, 0xA2, 0xA3, 0xA4});
  Put(h, 20, {0xB1, 0xB2, 0xB3, 0xB4});
  PutText(h, 32, "KV-40-01");
  PutText(h, 48, "01.02.03-abcdef");  // 15 characters: the 15th is byte 62, outside the field
  // Bytes never read: 24-31, 40-47, 62-63.
  for (std::size_t i = 24; i < 32; ++i) h[i] = 0xEE;
  // The X bytes directly follow the 8-byte tag, so copying 16 bytes instead of 8 would put them
  // where zeros are expected.
  for (std::size_t i = 40; i < 48; ++i) h[i] = 'X';
  h[63] = 'Y';
  const FirmwareHeader p = ParseHeader64(h);

  EXPECT_EQ(p.form, HeaderForm::Header64);
  EXPECT_EQ(p.set1.motherAppAddress, (AppAddress{0xA1, 0xA2, 0xA3, 0xA4}));
  EXPECT_EQ(p.set1.slaveAppAddress, (AppAddress{0xB1, 0xB2, 0xB3, 0xB4}));
  EXPECT_EQ(p.set1.tag, Field("KV-40-01"));             // 8 bytes, then 8 zero bytes
  EXPECT_EQ(p.set1.version, Field("01.02.03-abcde"));   // 14 bytes, then 2 zero bytes
  EXPECT_EQ(p.mode, UpgradeMode::Firmware);
  // This form has no second set, so set 2 must keep its default value instead of picking up bytes
  // from elsewhere.
  EXPECT_EQ(p.set2, ImageSet{});
}

TEST(FirmwareHeaderTag, ModeFromTheFirstEightBytesOnly) {
  struct Case {
    // A view made from a plain literal stops at the first zero, so the case with an embedded zero
    // gives its length of 9. Its literal is split because \01 would be read as one octal escape.
    std::string_view field;  // the stored bytes; embedded zeros allowed
    UpgradeMode mode;
  };
  const Case cases[] = {
      {"KV-40-01", UpgradeMode::Firmware},
      {"KV-40-01anything", UpgradeMode::Firmware},
      {"KV40AU01", UpgradeMode::Audio},
      {"KV40AU01\x01\x02\x03", UpgradeMode::Audio},
      {std::string_view("KV-40-0\0" "1", 9), UpgradeMode::None},  // seven bytes, then zero
      {"KV-40-02", UpgradeMode::None},
      {"kv-40-01", UpgradeMode::None},
      {"KV-40-1", UpgradeMode::None},
      {"", UpgradeMode::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field));
    EXPECT_EQ(ModeFromTag(Field(c.field)), c.mode);
  }
  // An 8-byte field (the 64-byte header's tag) needs no terminating zero.
  const std::array<std::uint8_t, 8> shortField{'K', 'V', '4', '0', 'A', 'U', '0', '1'};
  EXPECT_EQ(ModeFromTag(shortField), UpgradeMode::Audio);
}

TEST(FirmwareHeaderTag, TagTextKeepsEightBytesThenZeros) {
  // Bytes 8 to 15 are cleared and the field keeps its width of 16, so the result can be compared
  // with a padded field.
  EXPECT_EQ(TagText(Field("KV-40-01tail-one")), Field("KV-40-01"));
  EXPECT_EQ(TagText(Field("KV")), Field("KV"));
}

TEST(FirmwareHeaderVersion, CutRule) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The ninth byte decides in these cases: a '.' at index 8 leaves the field whole, while a '-'
  // there zeroes indexes 8 to 13.
  const Case cases[] = {
      {"01.02.03", "01.02.03"},
      {"01.02.03.04", "01.02.03.04"},
      {"01.02.03-beta", "01.02.03"},
      // Bytes 14 and 15 are left as they are.
      {"01.02.03-beta-XY", std::string_view("01.02.03\0\0\0\0\0\0XY", 16)},
      {"01.02.03.04.05.6", "01.02.03.04.05.6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    VersionField version = Field(c.in);
    // Changes the field in place, so each case works on its own copy.
    CutVersionText(version);
    EXPECT_EQ(version, Field(c.out));
  }
}

TEST(FirmwareHeaderVersion, ShapeRuleLooksAtIndexTwoAndFiveOnly) {
  // Letters pass, since only the dots count. "1.2.3" fails because index 2 holds the digit 2, and
  // "01.02" because index 5 is padding.
  const std::pair<std::string_view, bool> cases[] = {
      {"01.02.03", true},  {"01.02.03.04", true}, {"AB.CD.EF", true}, {"..x..", false},
      {"1.2.3", false},    {"01-02-03", false},   {"01.02", false},   {"", false},
      {"01.02-03", false},
  };
  for (const auto& [text, wellFormed] : cases) {
    EXPECT_EQ(IsVersionTextWellFormed(Field(text)), wellFormed) << text;
  }
}

TEST(FirmwareHeaderOffsets, ImagesFollowTheHeaderBackToBack) {
  std::array<std::uint8_t, 128> h{};
  h[0] = kHeader128Marker;
  Put(h, 16, {0, 0, 0, 0, 0, 0, 0, 10});
  Put(h, 24, {0, 0, 0, 0, 0, 0, 0, 20});
  Put(h, 32, {0, 0, 0, 0, 0, 0, 0, 30});
  Put(h, 40, {0, 0, 0, 0, 0, 0, 0, 40});
  const FirmwareHeader p = ParseHeader128(h);
  // Each offset is 128 plus the counts of the images before it: M2 starts at 128 + 10 + 20 = 158.
  EXPECT_EQ(ImageOffset(p, ImageName::M1), 128u);
  EXPECT_EQ(ImageOffset(p, ImageName::S1), 138u);
  EXPECT_EQ(ImageOffset(p, ImageName::M2), 158u);
  EXPECT_EQ(ImageOffset(p, ImageName::S2), 188u);

  // Only the 32-bit counts add up, and their sum does not wrap.
  Put(h, 16, {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0});
  const FirmwareHeader big = ParseHeader128(h);
  EXPECT_EQ(ImageOffset(big, ImageName::S1), 0x100000070u);  // 128 + 0xFFFFFFF0

  // In the 64-byte form the result is the header length for every image, S1 included: the count of
  // 99 is not added. ChooseImages is what places the slave image after the mother image.
  const FirmwareHeader p64 = ParseHeader64(std::array<std::uint8_t, 64>{0, 0, 0, 0, 0, 0, 0, 99});
  for (const ImageName image : {ImageName::M1, ImageName::S1, ImageName::M2, ImageName::S2}) {
    EXPECT_EQ(ImageOffset(p64, image), 64u);
  }
}

TEST(FirmwareHeaderText, FieldTextStopsAtZeroOrFieldEnd) {
  EXPECT_EQ(FieldText(Field("01.02.03")), "01.02.03");
  EXPECT_EQ(FieldText(Field("0123456789ABCDEF")), "0123456789ABCDEF");
  // With no zero in the array, the array's own length has to end the text.
  const std::array<std::uint8_t, 4> noZero{'a', 'b', 'c', 'd'};
  EXPECT_EQ(FieldText(noZero), "abcd");
}

}  // namespace
}  // namespace tavix
