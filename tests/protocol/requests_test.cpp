// SPDX-License-Identifier: MIT
#include "protocol/requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "buffer_fixture.h"
#include "protocol/image_crc.h"

namespace tavix::test {
namespace {

// N bytes counting up from `first`.
template <std::size_t N>
std::array<std::uint8_t, N> Counting(std::uint8_t first) {
  // The cast wraps past 0xFF to 0x00. Counting<4>(0x80) gives 0x80, 0x81, 0x82, 0x83.
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// Overlays bytes on an expected report, so where two calls overlap the later one wins. There is no
// bounds check.
void Put(Report& report, std::size_t offset, std::span<const std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), report.begin() + offset);
}

using RequestsTest = ReportBuffersTest;

TEST_F(RequestsTest, FixedRequestsWriteOnlyTheirBytesAndPresetTheirAnswer) {
  struct Case {
    const char* name;
    RequestNumber (*send)(ReportChannel&);
    std::vector<std::uint8_t> request;  // bytes from 0 on; the rest stays as it was
    std::size_t presetFf;               // InputReport bytes 0..presetFf-1 become 0xFF
  };
  const Case cases[] = {
      {"CMD_IDENTIFY", SendIdentify, {0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"CMD_READ_VERSIONS", SendReadVersions, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"CMD_START_UPGRADE", SendStartUpgrade, {0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"CMD_EXIT", SendExit, {0x01, 0x04, 0xFF, 0xFF}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.send(channel);

    Report output = BackgroundReport();
    Put(output, 0, c.request);
    EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), output));
    Report input = BackgroundReport();
    std::fill_n(input.begin(), c.presetFf, 0xFF);
    EXPECT_TRUE(SameBytes(Snapshot(channel.InputReport), input));
    EXPECT_TRUE(channel.SendPending.IsRaised());
  }
}

TEST_F(RequestsTest, ExitAfterAnImageBlockCarriesTheBlockFromByteFour) {
  std::array<std::uint8_t, kImageBlockSize> packet{};
  // Stepping by 7 repeats only after 256 bytes, so a block shifted by a few bytes would not
  // compare equal.
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(i * 7 + 1);
  SendImageBlock(channel, packet);
  channel.SendPending.Clear();  // the writer took the block

  SendExit(channel);

  // The zeros do not matter: the packet is as long as the report and covers all of it. The exit
  // header must go on after the packet, because it replaces bytes 0 to 3.
  Report expected{};
  Put(expected, 0, packet);
  Put(expected, 0, std::array<std::uint8_t, 4>{0x01, 0x04, 0xFF, 0xFF});
  EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), expected));
}

// The six fields of the full layout, at their places in the report.
struct FullLayout {
  ValidateFileFields fields;
  // Takes the report by value and changes only the header and the fields that are given. Calls can
  // therefore be nested to model one request sent over the remains of another.
  Report Expected(Report report) const {
    Put(report, 0, std::array<std::uint8_t, 4>{0x01, 0x03, 0xFF, 0xFF});
    if (fields.motherSize) Put(report, 4, *fields.motherSize);
    if (fields.slaveSize) Put(report, 12, *fields.slaveSize);
    if (fields.motherAppAddress) Put(report, 20, *fields.motherAppAddress);
    if (fields.slaveAppAddress) Put(report, 24, *fields.slaveAppAddress);
    if (fields.authTag) Put(report, 28, *fields.authTag);
    if (fields.versionText) Put(report, 44, *fields.versionText);
    return report;
  }
};

// The bases continue one run across all six fields in report order. With base 0x80, byte 4 of the
// report holds 0x80, byte 12 holds 0x88 and byte 59 holds 0xB7.
ValidateFileFields AllFields(std::uint8_t base) {
  return {Counting<8>(base), Counting<8>(base + 0x08), Counting<4>(base + 0x10), Counting<4>(base + 0x14), Counting<16>(base + 0x18),
          Counting<16>(base + 0x28)};
}

TEST_F(RequestsTest, ValidateFileFullLayoutWritesBytesZeroToFiftyNine) {
  const ValidateFileFields fields = AllFields(0x80);
  SendValidateFile(channel, fields);

  Report output = BackgroundReport();
  // The six fields take 8 + 8 + 4 + 4 + 16 + 16 = 56 bytes, which after the four header bytes
  // fills the report up to byte 59.
  for (std::size_t i = 4; i < 60; ++i) output[i] = static_cast<std::uint8_t>(0x80 + i - 4);
  Put(output, 0, std::array<std::uint8_t, 4>{0x01, 0x03, 0xFF, 0xFF});
  EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), output));
  Report input = BackgroundReport();
  // This preset is zeros rather than 0xFF and reaches bytes 0 to 254; byte 255 and those after it
  // keep their background.
  std::fill_n(input.begin(), 255, 0x00);
  EXPECT_TRUE(SameBytes(Snapshot(channel.InputReport), input));
  EXPECT_TRUE(channel.SendPending.IsRaised());
}

TEST_F(RequestsTest, ValidateFileFieldsNotGivenKeepThePreviousRequestsBytes) {
  // The two requests use 0x80 to 0xB7 and 0xC0 to 0xF7, and the background 0x40 to 0x7C. No ranges
  // overlap, so a field byte's value shows which write it came from.
  const ValidateFileFields previous = AllFields(0x80);
  const ValidateFileFields next = AllFields(0xC0);
  auto motherOnly = next;  // slave type 0: no slave branch
  motherOnly.slaveSize.reset();
  motherOnly.slaveAppAddress.reset();
  auto slaveOnly = next;  // mother type 0: no mother branch
  slaveOnly.motherSize.reset();
  slaveOnly.motherAppAddress.reset();
  // The tag and the version text go with the mother branch, so a slave-only request leaves both as
  // they were.
  slaveOnly.authTag.reset();
  slaveOnly.versionText.reset();
  struct Case {
    const char* name;
    ValidateFileFields fields;
  };
  const Case cases[] = {{"slave branch not taken", motherOnly},
                        {"mother branch not taken", slaveOnly},
                        {"no branch taken", ValidateFileFields{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    SendValidateFile(channel, previous);
    channel.SendPending.Clear();
    SendValidateFile(channel, c.fields);

    // The inner call gives the buffer after the first request, the outer one lays the second over
    // it. Without the slave branch, byte 4 becomes 0xC0 while byte 12 stays 0x88.
    const Report expected = FullLayout{c.fields}.Expected(FullLayout{previous}.Expected(BackgroundReport()));
    EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), expected));
  }
}

TEST_F(RequestsTest, ValidateFileShortLayoutSendsEightBytesOfTagAndVersion) {
  const ValidateFileFields previous = AllFields(0x80);
  SendValidateFile(channel, previous);
  channel.SendPending.Clear();
  // The first request already zeroed these bytes. Writing an answer over them makes the later
  // check prove that the short request clears them again.
  channel.InputReport.Write(0, std::array<std::uint8_t, 3>{0x00, 0x01, 0x11});  // the unit's answer

  // Tag and version are passed with 16 bytes each, but only the first eight of each are sent: 0xC0
  // to 0xC7 at byte 20 and 0xD0 to 0xD7 at byte 28.
  SendValidateFileShort(channel, {Counting<8>(0xA0), Counting<8>(0xB0), Counting<16>(0xC0), Counting<16>(0xD0)});

  // Bytes 36..59 still hold the end of the full request's tag and version.
  Report output = FullLayout{previous}.Expected(BackgroundReport());
  Put(output, 4, Counting<8>(0xA0));
  Put(output, 12, Counting<8>(0xB0));
  Put(output, 20, Counting<8>(0xC0));
  Put(output, 28, Counting<8>(0xD0));
  EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), output));
  Report input = BackgroundReport();
  std::fill_n(input.begin(), 255, 0x00);
  EXPECT_TRUE(SameBytes(Snapshot(channel.InputReport), input));
  EXPECT_TRUE(channel.SendPending.IsRaised());
}

TEST_F(RequestsTest, ImageBlockCopiesThePacketAndClearsOnlyInputByteOne) {
  // The preset is a step of its own before the first block: it changes InputReport but raises no
  // send request.
  PresetFirstBlockAnswer(channel);
  Report input = BackgroundReport();
  std::fill_n(input.begin(), 5, 0xFF);
  EXPECT_TRUE(SameBytes(Snapshot(channel.InputReport), input));
  EXPECT_FALSE(channel.SendPending.IsRaised());

  std::array<std::uint8_t, kImageBlockSize> packet{};
  for (std::size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(255 - i);
  SendImageBlock(channel, packet);

  // The expectation builds on the preset, so bytes 0 and 2 to 4 must still be 0xFF after the block
  // is sent.
  input[1] = 0x00;
  EXPECT_TRUE(SameBytes(Snapshot(channel.InputReport), input));
  EXPECT_TRUE(SameBytes(Snapshot(channel.OutputReport), packet));
  EXPECT_TRUE(channel.SendPending.IsRaised());
}

TEST(ImageBlockPacketTest, FillsHeaderWordsDataAndCrcButNotWordThree) {
  struct Case {
    const char* name;
    BlockPart part;
    std::size_t setByte;  // data byte set to 0x01, or none
    std::uint32_t crc;
  };
  // One past the last data index, so it can never name a real data byte.
  constexpr std::size_t kNone = kImageBlockDataSize;
  // The expected CRCs are literals, so a change in the calculation shows here instead of moving
  // both sides. Bytes 0 and 3 are the two ends of one 32-bit word, which makes the result depend
  // on byte order.
  const Case cases[] = {
      {"all zero", BlockPart::Mother, kNone, 0xF6401871u},
      {"data byte 0 set", BlockPart::Slave, 0, 0xBCA27ED4u},
      {"data byte 3 set", BlockPart::Mother, 3, 0xDDA7935Fu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, kImageBlockDataSize> data{};
    if (c.setByte != kNone) data[c.setByte] = 0x01;
    std::array<std::uint8_t, kImageBlockSize> packet;
    // A filler that is neither zero nor a header value reveals bytes the function leaves alone, as
    // it must for word 3.
    packet.fill(0xEE);

    FillImageBlockPacket(packet, c.part, 0x12345678u, data);

    const std::uint8_t partByte = c.part == BlockPart::Mother ? 0x01 : 0x02;
    const std::vector<std::uint8_t> head(packet.begin(), packet.begin() + 16);
    // Words are stored low byte first: the size 0x12345678 becomes 78 56 34 12, and the CRC
    // 0xF6401871 becomes 71 18 40 F6.
    const std::vector<std::uint8_t> expectedHead = {
        0x02, partByte, 0x00, 0x00,                                   // word 0
        0x78, 0x56, 0x34, 0x12,                                       // word 1: total size
        static_cast<std::uint8_t>(c.crc), static_cast<std::uint8_t>(c.crc >> 8),
        static_cast<std::uint8_t>(c.crc >> 16), static_cast<std::uint8_t>(c.crc >> 24),  // word 2
        0xEE, 0xEE, 0xEE, 0xEE,                                       // word 3 untouched
    };
    EXPECT_EQ(head, expectedHead);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), packet.begin() + 16));
  }
}

}  // namespace
}  // namespace tavix::test
