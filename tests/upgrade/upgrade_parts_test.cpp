// SPDX-License-Identifier: MIT
// The pieces of a run on their own: the result sentence, padding, block
// counts and contents, the scratch file and the Cancel handler.
#include <gtest/gtest.h>

#include <fstream>

#include "session/scratch_file.h"
#include "test_platform.h"
#include "upgrade_fixture.h"

namespace tavix::testing {
namespace {

TEST(ResultSentence, IsOneFormatPerCase) {
  struct Case {
    UpgradeOutcome outcome;
    bool noSoftware;
    const char* software;
    const char* sentence;
  };
  const Case cases[] = {
      {UpgradeOutcome::Success, false, "01.02.03",
       "Device \"S1\" successfully upgraded from version \"01.02.03\" to \"01.02.04\"."},
      {UpgradeOutcome::Success, true, "   NA   ",
       "Device \"S1\" successfully upgraded to version \"01.02.04\". No software was previously loaded on the unit."},
      {UpgradeOutcome::Failure, false, "01.02.03",
       "Device \"S1\" failed to upgrade from version \"01.02.03\" to \"01.02.04\"."},
      {UpgradeOutcome::Failure, true, "   NA   ", "Device \"S1\" failed to upgrade to version \"01.02.04\"."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EnglishText(ResultSentence(c.outcome, "S1", c.noSoftware, c.software, "01.02.04")), c.sentence);
  EXPECT_EQ(EnglishText(ResultSentence(UpgradeOutcome::Failure, "", false, "", "")),
            "Device \"\" failed to upgrade from version \"\" to \"\".");
}

// A value is put in as it stands, even one that looks like a placeholder.
TEST(FormatText, FillsPlainAndPositionalPlaceholders) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* filled;
  };
  const Case cases[] = {
      {"%s and %s", {"a", "b"}, "a and b"},
      {"%2$s before %1$s", {"a", "b"}, "b before a"},
      {"100 %% of %1$s", {"%s"}, "100 % of %s"},
      {"%s %s", {"only"}, "only "},
      {"a lone % and %d stay", {}, "a lone % and %d stay"},
      {"%", {}, "%"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.filled) << c.format;
}

// Both letters must lie within indexes 0 to 8. In "0123456NA" they take 7 and 8 and count; in
// "01234567NA" the A falls on index 9 and does not.
TEST(ResultSentence, NoSoftwareLoadedLooksAtTheFirstNineCharacters) {
  EXPECT_TRUE(NoSoftwareLoaded("NA"));
  EXPECT_TRUE(NoSoftwareLoaded("   NA   "));
  EXPECT_TRUE(NoSoftwareLoaded("0123456NA"));
  EXPECT_FALSE(NoSoftwareLoaded("01234567NA"));
  EXPECT_FALSE(NoSoftwareLoaded("Unknown"));
  EXPECT_FALSE(NoSoftwareLoaded("N"));
  EXPECT_FALSE(NoSoftwareLoaded(""));
}

TEST(PadImage, FillsFromTheLastImageByteToTheEndOfThePaddingWords) {
  struct Case {
    std::uint32_t size;
    std::uint32_t padLength;
    std::size_t end;  // one past the last 0x55 byte
  };
  // Padding covers padLength / 4 + 1 whole words from word size / 4 on. For 1001 and 23 that is 6
  // words from byte 1000, ending at 1024. The extra word is why 2016 still gets four bytes at
  // padLength 0. padLength itself lifts r = size % 1008 to a multiple of 256: 100 + 156 = 256, 880
  // + 144 = 1024.
  const Case cases[] = {
      {2016, 0, 2020},         // r = 0: one word
      {1108, 156, 1108 + 160},  // r = 100: 40 words
      {1001, 23, 1024},        // not a multiple of 4: byte 1000 is image
      {1, 255, 256},
      {1'024'000, 144, 1'024'148},  // r = 880
  };
  // Must be larger than the largest end, 1,024,148, because the byte at end is read as well.
  std::vector<std::uint8_t> image(1'100'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Refilled for each case, since padding from the case before would otherwise pass for, or
    // spoil, this one's.
    std::fill(image.begin(), image.end(), 0xEE);
    EXPECT_EQ(PadLength(c.size), c.padLength);
    PadImage(image, c.size);
    EXPECT_EQ(image[c.size - 1], 0xEE);
    EXPECT_TRUE(std::all_of(image.begin() + c.size, image.begin() + c.end, [](auto b) { return b == 0x55; }));
    EXPECT_EQ(image[c.end], 0xEE);
  }
}

// The result is the larger of total / 1008 + 1 and the two images' own block counts, each rounded
// up. For 1500 + 1500 bytes the first gives 3 and the second 2 + 2 = 4.
TEST(BlocksToSend, CoversEachImageAndNeverLessThanTheBlockCount) {
  EXPECT_EQ(BlocksToSend(3024, 2016, 1008), 4u);  // blockCount + 1
  EXPECT_EQ(BlocksToSend(200, 100, 100), 2u);     // blockCount 0, two images
  EXPECT_EQ(BlocksToSend(500, 500, 0), 1u);
  EXPECT_EQ(BlocksToSend(3000, 1500, 1500), 4u);
  EXPECT_EQ(BlocksToSend(1500, 0, 1500), 3u);  // block 0 is a mother block even without a mother image
  EXPECT_EQ(BlocksToSend(1'024'000, 1'024'000, 0), 1016u);
}

TEST(BuildImageBlock, SlaveBlocksStartAtTheSlaveImagesExactByte) {
  Session session;
  // The pattern repeats only every 256 bytes, so a copy that starts a few bytes off cannot match.
  for (std::size_t i = 0; i < 8000; ++i) session.image->imageBuffer[i] = static_cast<std::uint8_t>(i * 31 + 7);
  session.image->SoF = 0x00012345;
  session.image->slaveOffset = 1001;

  // The block number counts within the slave image, so the data starts at 1001 + 1008 = 2009. An
  // offset that is no multiple of 4 exposes any rounding to words.
  BuildImageBlock(session, BlockPart::Slave, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(session.transfer.blockPacket.begin(), session.transfer.blockPacket.begin() + 8),
            (std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x00, 0x45, 0x23, 0x01, 0x00}));
  EXPECT_TRUE(std::equal(session.transfer.blockPacket.begin() + 16, session.transfer.blockPacket.end(),
                         session.image->imageBuffer.begin() + 1001 + 1008));

  BuildImageBlock(session, BlockPart::Mother, 2);
  EXPECT_EQ(session.transfer.blockPacket[1], 0x01);
  EXPECT_TRUE(std::equal(session.transfer.blockPacket.begin() + 16, session.transfer.blockPacket.end(),
                         session.image->imageBuffer.begin() + 2016));
  // Word 3 is never written.
  EXPECT_EQ(
      std::vector<std::uint8_t>(session.transfer.blockPacket.begin() + 12, session.transfer.blockPacket.begin() + 16),
      std::vector<std::uint8_t>(4, 0));
}

// The fixture makes its temporary directory the current one, so the relative names below land
// there and TearDown removes what is left.
class ScratchFileTest : public UpgradeFixture {};

TEST_F(ScratchFileTest, WritesReadsBackAndDeletesWithoutFollowingLinks) {
  const std::vector<std::uint8_t> first = {1, 2, 3}, second = {4, 5};
  ASSERT_TRUE(WriteScratchFile("final.bin", {first, second}));
  std::array<std::uint8_t, 5> back{};
  ASSERT_TRUE(ReadScratchFile("final.bin", back));
  EXPECT_EQ(back, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}));
  std::array<std::uint8_t, 6> more{};
  EXPECT_FALSE(ReadScratchFile("final.bin", more));  // the file holds fewer bytes
  DeleteScratchFile("final.bin");
  EXPECT_FALSE(ScratchLeft());
  EXPECT_FALSE(ReadScratchFile("final.bin", back));
  DeleteScratchFile("final.bin");  // a missing file is no error

  ASSERT_TRUE(WriteFileBytes("victim.bin", first));
  std::error_code noLinks;  // Wine makes no symbolic links
  fs::create_symlink("victim.bin", "final.bin", noLinks);
  if (!noLinks) {
    EXPECT_FALSE(WriteScratchFile("final.bin", {second}));
    // Three bytes are just what the link's target holds, so the read fails because of the link and
    // not for want of data.
    EXPECT_FALSE(ReadScratchFile("final.bin", std::span(back).first(3)));
    DeleteScratchFile("final.bin");
    EXPECT_FALSE(ScratchLeft());
    // A write through the link would have left 2 bytes, and a delete through it no file.
    EXPECT_EQ(fs::file_size("victim.bin"), 3u);
  }

  // Opening a FIFO normally waits for the other end, so both calls must return false instead of
  // hanging.
  if (!MakeFifo("final.bin")) return;
  EXPECT_FALSE(WriteScratchFile("final.bin", {second}));
  EXPECT_FALSE(ReadScratchFile("final.bin", std::span(back).first(1)));
}

class CancelTest : public UpgradeFixture {};

TEST_F(CancelTest, CancelPumpsThenStopsAndHandsTheFocusToBrowse) {
  // A start value no real count gives here: 0 afterwards proves that the pump ran, and before any
  // window step.
  std::size_t logAtPump = 99;
  window_.onPump = [&] { logAtPump = window_.log.size(); };
  OnCancelUpgrade(session);
  EXPECT_EQ(logAtPump, 0u);
  EXPECT_EQ(window_.pumps, 1);
  EXPECT_EQ(session.transfer.abortFlag, 1);
  // The whole log is compared, so order and repeats count. The last two steps undo what a run's
  // start did to controls 1021 and 1.
  EXPECT_EQ(window_.log, (std::vector<std::string>{
                             std::string("ShowMessage: ") + kDiscontinued,
                             "SetFocus: BrowseFile",
                             "MakeDefaultButton: 1019",
                             "MakeDefaultButton: 1019",
                             "ShowFocusCues",
                             "SetControlEnabled: 1021 0",
                             "SetControlEnabled: 1 1",
                         }));
}

}  // namespace
}  // namespace tavix::testing
