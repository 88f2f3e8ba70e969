// SPDX-License-Identifier: MIT
#include "protocol/answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buffer_fixture.h"
#include "protocol/requests.h"

namespace tavix::test {
namespace {

// Checks how received report bytes become identity texts and answer fields, and which bytes make a
// report count as the answer to a given request. The decode tests build a report by hand and pass
// it to the decoders, in two tests also through a channel's InputReport, where both routes must
// agree. The recognition tests start from the fixture's background bytes and change only the bytes
// in question before asking the predicates. No unit takes part: the tests write its answers into
// InputReport themselves.
template <std::size_t N>
std::string Text(const std::array<std::uint8_t, N>& field) {
  // Every byte is kept, zeros and 0xFF included, so a comparison covers the field's full width and
  // its padding.
  return std::string(field.begin(), field.end());
}

// Copies the characters without a terminator and without a bounds check, so offset plus length
// must stay within the report.
void PutText(Report& report, std::size_t offset, const std::string& text) {
  std::copy(text.begin(), text.end(), report.begin() + offset);
}

// A short-form identity: serial SN000123, software 01.02.03, boot loaders
// B0.00.05 and 00.00.07, tag V01, no long-version mark.
Report ShortFormIdentity() {
  Report report{};
  report[0] = 0x08;
  PutText(report, 1, "SN000123");
  // The serial field is 15 bytes wide, bytes 1 to 15: eight characters here, then seven bytes of
  // 0xFF up to the software version at 16.
  std::fill_n(report.begin() + 9, 7, 0xFF);
  PutText(report, 16, "01.02.03");
  PutText(report, 24, "B0.00.05");
  PutText(report, 32, "00.00.07");
  PutText(report, 40, "V01");
  PutText(report, 43, "   ");
  return report;
}

TEST(IdentityDecodeTest, FirstFormFieldsAsReceived) {
  const Report report = ShortFormIdentity();
  {
    const IdentityFirstForm form = DecodeIdentityFirstForm(report);
    EXPECT_EQ(Text(form.serialNumber), std::string("SN000123") + std::string(7, '\xFF'));
    EXPECT_EQ(Text(form.softwareVersion), "01.02.03");
    EXPECT_EQ(Text(form.motherBootVersion), "B0.00.05");
    EXPECT_EQ(Text(form.slaveBootVersion), "00.00.07");
    EXPECT_EQ(Text(form.hardwareTag), "V01");
    EXPECT_EQ(Text(form.longVersionMarks), "   ");
    EXPECT_FALSE(form.needsReadVersions);
  }
}

// The marks are bytes 43 to 45. The test is case-sensitive: "xxx" does not ask for the long
// versions.
TEST(IdentityDecodeTest, AnyCapitalXAmongTheMarksAsksForTheLongVersions) {
  const std::pair<const char*, bool> cases[] = {
      {"   ", false}, {"X  ", true}, {" X ", true}, {"  X", true}, {"xxx", false}, {"\0\0\0", false},
  };
  for (const auto& [marks, expected] : cases) {
    SCOPED_TRACE(marks);
    Report report = ShortFormIdentity();
    // Copies by count, since the case of three zero bytes would become an empty std::string and
    // leave the spaces in place.
    std::copy_n(marks, 3, report.begin() + 43);
    EXPECT_EQ(DecodeIdentityFirstForm(report).needsReadVersions, expected);
  }
}

TEST(IdentityDecodeTest, SecondFormHoldsThreeFourteenCharacterTexts) {
  Report report{};
  report[0] = 0x08;
  PutText(report, 1, "01.02.03-R1234");
  PutText(report, 15, "B0.00.05-M5678");
  PutText(report, 29, "00.01.02-S9012");
  PutText(report, 43, "ZZ");  // past the form: not part of any field

  {
    const IdentitySecondForm form = DecodeIdentitySecondForm(report);
    EXPECT_EQ(Text(form.softwareVersion), "01.02.03-R1234");
    EXPECT_EQ(Text(form.motherBootVersion), "B0.00.05-M5678");
    EXPECT_EQ(Text(form.slaveBootVersion), "00.01.02-S9012");
  }
}

TEST(IdentityDecodeTest, ShortReportsReadAsZeroPastTheirEnd) {
  const Report full = ShortFormIdentity();
  // Twenty bytes end inside the software version: bytes 16 to 19 give "01.0" and the other four
  // characters read as zero. The tag at 40 and the marks at 43 are wholly absent, and zero marks
  // ask for nothing.
  const IdentityFirstForm form = DecodeIdentityFirstForm(std::span(full).first(20));
  EXPECT_EQ(Text(form.softwareVersion), std::string("01.0") + std::string(4, '\0'));
  EXPECT_EQ(Text(form.hardwareTag), std::string(3, '\0'));
  EXPECT_FALSE(form.needsReadVersions);

  // The code comes from byte 1 and the value from byte 2, which this two-byte report lacks.
  const std::uint8_t answer[] = {0x00, 0x01};
  EXPECT_EQ(DecodeAnswerReport(answer).code, 0x01);
  EXPECT_EQ(DecodeAnswerReport(answer).value, 0x00);
}

// An answer report of three bytes.
std::array<std::uint8_t, 3> Answer(std::uint8_t byte1, std::uint8_t byte2) { return {0x00, byte1, byte2}; }

TEST(RecognitionTest, ValidateAndStartAnswersNeedByteOneToBeOneWhateverByteTwoHolds) {
  struct Case {
    std::uint8_t byte1, byte2;
    bool recognised;
  };
  const Case cases[] = {
      {0x00, 0x11, false}, {0x02, 0x11, false}, {0x11, 0x11, false}, {0xFF, 0x00, false},
      {0x01, 0x00, true},  {0x01, 0x11, true},  {0x01, 0x5A, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 1 " << int(c.byte1) << ", byte 2 " << int(c.byte2));
    const auto answer = Answer(c.byte1, c.byte2);
    EXPECT_EQ(IsValidateAnswer(answer), c.recognised);
    EXPECT_EQ(IsStartAnswer(answer), c.recognised);
    const AnswerFields fields = DecodeAnswerReport(answer);
    EXPECT_EQ(fields.code, c.byte1);
    EXPECT_EQ(fields.value, c.byte2);
  }
}

TEST(RecognitionTest, IdentityAndBlockAnswersAreTestedOnTheirOwnByte) {
  const std::pair<std::uint8_t, bool> identity[] = {{0x08, true}, {0xFF, false}, {0x01, false}, {0x00, false}};
  for (const auto& [byte0, recognised] : identity) {
    const std::uint8_t report[] = {byte0, 0x01, 0x00};
    EXPECT_EQ(IsIdentityAnswer(report), recognised) << "byte 0 " << int(byte0);
  }

  struct Block {
    std::uint8_t byte1, byte2, sequence;
    bool recognised;
  };
  const Block blocks[] = {
      {0x00, 5, 5, true},  // "send again" still answers this block
      {0x01, 4, 5, false},
      {0x03, 255, 255, true},
      {0x01, 255, 0, false},  // the answer to block 255 is not the answer to block 256
      {0x02, 0, 0, true},
  };
  for (const Block& b : blocks) {
    EXPECT_EQ(IsBlockAnswer(Answer(b.byte1, b.byte2), b.sequence), b.recognised)
        << "byte 2 " << int(b.byte2) << ", block " << int(b.sequence);
  }
}

TEST(RecognitionTest, VerdictsAndNextBlocksDecodeByTheirByte) {
  const std::pair<std::uint8_t, FileVerdict> verdicts[] = {
      {0x11, FileVerdict::Accepted}, {0x00, FileVerdict::Rejected}, {0x10, FileVerdict::Other}, {0xFF, FileVerdict::Other}};
  for (const auto& [byte2, verdict] : verdicts) EXPECT_EQ(DecodeFileVerdict(Answer(0x01, byte2)), verdict) << int(byte2);
  const std::pair<std::uint8_t, NextBlock> next[] = {{0x01, NextBlock::Mother},       {0x02, NextBlock::Slave},
                                                     {0x03, NextBlock::UploadFailed}, {0x00, NextBlock::SendAgain},
                                                     {0x04, NextBlock::SendAgain},    {0xFF, NextBlock::SendAgain}};
  for (const auto& [byte1, wanted] : next) EXPECT_EQ(DecodeNextBlock(Answer(byte1, 7)), wanted) << int(byte1);
}

using PresetTest = ReportBuffersTest;

// Each request's preset hides the answer to the request before it in
// InputReport; only the new answer is recognised there.
TEST_F(PresetTest, AStaleAnswerIsNotTakenForTheNextOne) {
  std::array<std::uint8_t, kImageBlockSize> packet{};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stale;  // InputReport from byte 0 before the request
    std::function<void(ReportChannel&)> send;
    std::vector<std::uint8_t> answer;  // what the unit then delivers
    std::function<bool(ReportBytes)> recognised;
  };
  const Case cases[] = {
      {"CMD_IDENTIFY", {0x08, 'S', 'N'}, SendIdentify, {0x08, 'S', 'N'}, IsIdentityAnswer},
      {"CMD_READ_VERSIONS", {0x08, 'S', 'N'}, SendReadVersions, {0x08, '0', '1'}, IsIdentityAnswer},
      {"CMD_VALIDATE_FILE",
       {0x00, 0x01, 0x11},
       [](ReportChannel& c) { SendValidateFile(c, {}); },
       {0x00, 0x01, 0x00},
       IsValidateAnswer},
      {"CMD_START_UPGRADE", {0x00, 0x01, 0x00}, SendStartUpgrade, {0x00, 0x01, 0x00}, IsStartAnswer},
      {"first IMAGE_BLOCK",
       {0x00, 0x01, 0x00},
       [&](ReportChannel& c) {
         PresetFirstBlockAnswer(c);
         SendImageBlock(c, packet);
       },
       {0x00, 0x01, 0x00},
       [](ReportBytes report) { return IsBlockAnswer(report, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    channel.InputReport.Write(0, c.stale);
    c.send(channel);
    EXPECT_FALSE(c.recognised(Snapshot(channel.InputReport)));
    channel.InputReport.Write(0, c.answer);
    EXPECT_TRUE(c.recognised(Snapshot(channel.InputReport)));
  }
}

}  // namespace
}  // namespace tavix::test
