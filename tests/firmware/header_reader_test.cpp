// SPDX-License-Identifier: MIT
#include "firmware/header_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "sim/firmware_builder.h"
#include "test_directory.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

// Runs ReadFirmwareHeader on real files and checks the status, form, file length, raw bytes and
// parsed header it returns. The fixture gives a test its own directory, writes files into it and
// removes it afterwards. One test uses patterned bytes of chosen lengths around the two header
// sizes, another passes paths that cannot be opened, and the last feeds in files from
// BuildFirmwareFile, so that builder and reader are checked against each other.
class HeaderReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unique to this process: other builds on the machine run the same test.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = tavix::testing::MakeTestDirectory("header_reader_" + name);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A failed write is recorded but the path is still returned: the fatal ASSERT macros need a
  // function that returns void.
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }

  fs::path dir_;
};

// Byte i is i * 7 + 1 (mod 256), byte 0 aside.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  // The first byte is replaced because it alone selects the form. The size check keeps an empty
  // vector from being written to.
  if (size > 0) bytes[0] = first;
  return bytes;
}

TEST_F(HeaderReaderTest, FileShorterThanItsHeaderIsRefused) {
  struct Case {
    std::size_t size;
    std::uint8_t first;
    HeaderReadStatus status;
    HeaderForm form;
    // How many bytes of the header could be read: the whole file if it is too short, otherwise 64
    // or 128 however long the file is.
    std::size_t rawSize;
  };
  // The first byte sets the length needed, so 64 bytes are enough with 0x00 but too few with 0x70.
  // An empty file has no first byte and is reported as the 64-byte form.
  const Case cases[] = {
      {0, 0x00, HeaderReadStatus::TooShort, HeaderForm::Header64, 0},
      {63, 0x00, HeaderReadStatus::TooShort, HeaderForm::Header64, 63},
      {64, 0x00, HeaderReadStatus::Ok, HeaderForm::Header64, 64},
      {64, 0x70, HeaderReadStatus::TooShort, HeaderForm::Header128, 64},
      {100, 0x70, HeaderReadStatus::TooShort, HeaderForm::Header128, 100},
      {127, 0x70, HeaderReadStatus::TooShort, HeaderForm::Header128, 127},
      {128, 0x70, HeaderReadStatus::Ok, HeaderForm::Header128, 128},
      {300, 0x70, HeaderReadStatus::Ok, HeaderForm::Header128, 128},
      {300, 0x00, HeaderReadStatus::Ok, HeaderForm::Header64, 64},
  };
  // The pattern's fields, the first and the last of each form: the low
  // four bytes of a size field are its count, big-endian.
  constexpr std::uint32_t kSizeM1 = 0x8D949BA2;  // bytes 20-23
  // Byte 44 is 44 * 7 + 1 = 309, which is 53 or 0x35 after wrapping at 256; the next three each
  // add 7.
  constexpr std::uint32_t kSizeS2 = 0x353C434A;  // bytes 44-47
  constexpr std::uint8_t kVersion2End = 0x7A;    // byte 127
  constexpr std::uint32_t kSize64M = 0x1D242B32;  // bytes 4-7
  constexpr std::uint32_t kSize64S = 0x555C636A;  // bytes 12-15
  constexpr std::uint8_t kVersion64End = 0xAC;    // byte 61, the version's fourteenth
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " bytes, first " << int(c.first));
    const auto bytes = Pattern(c.size, c.first);
    const HeaderReadResult r = ReadFirmwareHeader(Write("f.bin", bytes));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.form, c.form);
    EXPECT_EQ(r.fileLength, c.size);
    // A wrong size has to end the test here, because the comparisons below use rawSize as an
    // iterator distance into both buffers.
    ASSERT_EQ(r.rawSize, c.rawSize);
    // The raw bytes are the file's; nothing past them is made up.
    EXPECT_TRUE(std::equal(r.raw.begin(), r.raw.begin() + r.rawSize, bytes.begin()));
    // The rest of the fixed buffer must be zero, so leftover memory cannot pass for header bytes.
    EXPECT_TRUE(std::all_of(r.raw.begin() + r.rawSize, r.raw.end(), [](std::uint8_t b) { return b == 0; }));
    if (r.status != HeaderReadStatus::Ok) {
      // A short file leaves the header at its default: no fields are parsed from the part that was
      // read.
      EXPECT_EQ(r.header, FirmwareHeader{});
    } else if (c.form == HeaderForm::Header128) {
      EXPECT_EQ(r.header.form, HeaderForm::Header128);
      EXPECT_EQ(r.header.set1.motherSize, kSizeM1);
      EXPECT_EQ(r.header.set2.slaveSize, kSizeS2);
      // The version of set 2 starts at byte 112, so index 15 is byte 127, the last of the header.
      EXPECT_EQ(r.header.set2.version[15], kVersion2End);
    } else {
      EXPECT_EQ(r.header.form, HeaderForm::Header64);
      EXPECT_EQ(r.header.set1.motherSize, kSize64M);
      EXPECT_EQ(r.header.set1.slaveSize, kSize64S);
      EXPECT_EQ(r.header.set1.version[13], kVersion64End);
      EXPECT_EQ(r.header.set2, ImageSet{});
    }
  }
}

TEST_F(HeaderReaderTest, MissingFileOrDirectoryCannotBeOpened) {
  EXPECT_EQ(ReadFirmwareHeader(dir_ / "absent.bin").status, HeaderReadStatus::CannotOpen);
  // A directory exists but is no readable file, and it gets the same status as a missing path.
  EXPECT_EQ(ReadFirmwareHeader(dir_).status, HeaderReadStatus::CannotOpen);
}

TEST_F(HeaderReaderTest, ReadsABuiltFileOfEachForm) {
  FirmwareFileRecipe recipe;
  recipe.image(ImageName::M1).claimedSize = 10;
  recipe.image(ImageName::S1).claimedSize = 20;
  recipe.image(ImageName::M2).claimedSize = 30;
  recipe.image(ImageName::S2).claimedSize = 40;
  // Set 1's tag decides the mode, so this line is what makes the result Audio below.
  recipe.tag1 = FixedField("KV40AU01");
  const HeaderReadResult r128 = ReadFirmwareHeader(Write("a.bin", BuildFirmwareFile(recipe)));
  ASSERT_EQ(r128.status, HeaderReadStatus::Ok);
  EXPECT_EQ(r128.fileLength, 128u + 100u);
  EXPECT_EQ(r128.header.mode, UpgradeMode::Audio);
  EXPECT_EQ(ImageOffset(r128.header, ImageName::M2), 158u);

  // The same recipe is used again with only the form changed. M2 and S2 keep their claimed sizes
  // but add nothing to the file, which is 64 + 10 + 20 bytes long.
  recipe.form = HeaderForm::Header64;
  const HeaderReadResult r64 = ReadFirmwareHeader(Write("b.bin", BuildFirmwareFile(recipe)));
  ASSERT_EQ(r64.status, HeaderReadStatus::Ok);
  EXPECT_EQ(r64.fileLength, 64u + 30u);
  EXPECT_EQ(r64.header.set1.motherSize, 10u);
  EXPECT_EQ(r64.header.set1.slaveSize, 20u);
}

}  // namespace
}  // namespace tavix
