// SPDX-License-Identifier: MIT
#include "firmware/image_choice.h"

#include <gtest/gtest.h>

namespace tavix {
namespace {

// Sizes M1 1000, S1 2000, M2 3000, S2 4000: every image starts elsewhere.
FirmwareHeader Header(HeaderForm form) {
  FirmwareHeader header;
  header.form = form;
  header.set1.motherSize = 1000;
  header.set1.slaveSize = 2000;
  // Set 2 stays at its default in the 64-byte form, as it does after parsing.
  if (form == HeaderForm::Header128) {
    header.set2.motherSize = 3000;
    header.set2.slaveSize = 4000;
  }
  return header;
}

TEST(ImageChoice, TheTypesChooseTheSetsAndTheirPlaces) {
  struct Case {
    HeaderForm form;
    int motherType;
    int slaveType;
    int motherSet;  // 0: none chosen
    int slaveSet;
    // Counted from the start of the file, header included: M2 is at 128 + 1000 + 2000 = 3128 and
    // S2 at 3128 + 3000 = 6128. Where the set is 0, the place in the row is not compared.
    std::uint64_t motherAt;
    std::uint64_t slaveAt;
  };
  const Case cases[] = {
      {HeaderForm::Header128, 1, 1, 1, 1, 128, 1128},
      {HeaderForm::Header128, 2, 1, 2, 1, 3128, 1128},
      {HeaderForm::Header128, 1, 2, 1, 2, 128, 6128},
      {HeaderForm::Header128, 2, 2, 2, 2, 3128, 6128},
      {HeaderForm::Header128, 0, 2, 0, 2, 128, 6128},
      {HeaderForm::Header128, 1, 3, 1, 0, 128, 1128},
      // One set serves every unit; its slave image follows its mother image.
      {HeaderForm::Header64, 0, 0, 1, 1, 64, 1064},
      {HeaderForm::Header64, 2, 2, 1, 1, 64, 1064},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << HeaderFormName(c.form) << " types " << c.motherType << "/" << c.slaveType);
    const FirmwareHeader header = Header(c.form);
    const ImageChoice choice = ChooseImages(header, c.motherType, c.slaveType);
    // The choice points into the header instead of copying a set, so addresses are compared and
    // the header must outlive the choice. A null pointer gives 0.
    const auto setOf = [&](const ImageSet* set) { return set == &header.set1 ? 1 : set == &header.set2 ? 2 : 0; };
    EXPECT_EQ(setOf(choice.mother), c.motherSet);
    EXPECT_EQ(setOf(choice.slave), c.slaveSet);
    // A choice is whole only if both units got a set; type 3 for the slave leaves it incomplete.
    EXPECT_EQ(choice.Whole(), c.motherSet != 0 && c.slaveSet != 0);
    if (choice.mother) {
      EXPECT_EQ(choice.motherAt, c.motherAt);
    }
    if (choice.slave) {
      EXPECT_EQ(choice.slaveAt, c.slaveAt);
    }
  }
}

TEST(ImageChoice, PresentOnlyWhenBothChosenImagesEndInsideTheFile) {
  const FirmwareHeader header = Header(HeaderForm::Header128);
  // S2 would run on to byte 10128, but it is not chosen and so does not count.
  const ImageChoice choice = ChooseImages(header, 2, 1);  // M2 ends at 6128, S1 at 3128
  EXPECT_TRUE(ChosenImagesPresent(choice, 6128));
  // An image may end exactly at the file length; one byte less and M2 is cut off.
  EXPECT_FALSE(ChosenImagesPresent(choice, 6127));
  const FirmwareHeader header64 = Header(HeaderForm::Header64);
  // The slave image ends last here, at 64 + 1000 + 2000 = 3064.
  EXPECT_TRUE(ChosenImagesPresent(ChooseImages(header64, 1, 1), 3064));
  EXPECT_FALSE(ChosenImagesPresent(ChooseImages(header64, 1, 1), 3063));
}

}  // namespace
}  // namespace tavix
