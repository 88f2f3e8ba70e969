// SPDX-License-Identifier: MIT
#include "channel/linux/report_descriptor.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace tavix {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Join(std::initializer_list<Bytes> items) {
  Bytes all;
  for (const Bytes& item : items) all.insert(all.end(), item.begin(), item.end());
  return all;
}

Bytes VendorCollection() { return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01}; }
Bytes EndCollection() { return {0xC0}; }
Bytes ReportId(std::uint8_t id) { return {0x85, id}; }
Bytes ReportSize(std::uint8_t bits) { return {0x75, bits}; }
Bytes ReportCount(std::uint16_t count) {
  if (count < 256) return {0x95, static_cast<std::uint8_t>(count)};
  return {0x96, static_cast<std::uint8_t>(count & 0xFF), static_cast<std::uint8_t>(count >> 8)};
}
Bytes Input() { return {0x09, 0x01, 0x81, 0x02}; }
Bytes Output() { return {0x09, 0x01, 0x91, 0x02}; }
Bytes Feature() { return {0x09, 0x01, 0xB1, 0x02}; }
Bytes Push() { return {0xA4}; }
Bytes Pop() { return {0xB4}; }
Bytes Bytes8(std::uint16_t count) { return Join({ReportSize(8), ReportCount(count)}); }

struct LengthCase {
  const char* name;
  Bytes descriptor;
  bool numbered;
  std::uint64_t input;   // with the report-id byte
  std::uint64_t output;  // with the report-id byte
};

class LengthsFromDescriptor : public testing::TestWithParam<LengthCase> {};

TEST_P(LengthsFromDescriptor, LargestReportPerDirectionPlusIdByte) {
  const LengthCase& c = GetParam();
  const ReportDescriptorSummary summary = SummariseReportDescriptor(c.descriptor);
  ASSERT_TRUE(summary.valid) << summary.error;
  EXPECT_EQ(summary.numbered, c.numbered);
  EXPECT_EQ(summary.inputReportByteLength, c.input);
  EXPECT_EQ(summary.outputReportByteLength, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, LengthsFromDescriptor,
    testing::Values(
        // No report ids: the id byte is still counted, as 0.
        LengthCase{"unnumbered", Join({VendorCollection(), Bytes8(64), Input(), Bytes8(64), Output(), EndCollection()}),
                   false, 65, 65},
        // The unit's layout: one input report, three output reports of
        // which the image block is the largest.
        LengthCase{"unit_with_report_ids",
                   Join({VendorCollection(), ReportId(8), Bytes8(63), Input(), ReportId(1), Bytes8(63), Output(),
                         ReportId(2), Bytes8(1023), Output(), ReportId(0xFF), Bytes8(63), Output(), EndCollection()}),
                   true, 64, 1024},
        // Items of one report id add up, across other ids in between;
        // bits are rounded up to whole bytes per report, not per item.
        LengthCase{"items_summed_per_id",
                   Join({ReportId(1), Bytes8(10), Input(), ReportId(2), Bytes8(5), Input(), ReportId(1),
                         ReportSize(1), ReportCount(3), Input(), ReportSize(1), ReportCount(2), Input()}),
                   true, 12, 0},
        LengthCase{"bits_rounded_per_report",
                   Join({ReportId(3), Bytes8(11), Input(), ReportSize(1), ReportCount(3), Input()}), true, 13, 0},
        // Pop brings back the size, the count and the report id in force
        // at the push.
        LengthCase{"push_pop",
                   Join({ReportId(1), Bytes8(4), Push(), ReportId(2), ReportSize(16), ReportCount(100), Output(),
                         Pop(), Input(), Output()}),
                   true, 5, 201},
        // Feature reports and no input reports at all: the input length is 0.
        LengthCase{"output_only_and_feature",
                   Join({Bytes8(200), Feature(), Bytes8(32), Output()}), false, 0, 33},
        // Long items are skipped whole, and 4-byte item data is read.
        LengthCase{"long_item_and_wide_data",
                   Join({{0xFE, 0x02, 0x10, 0xAA, 0xBB}, ReportSize(8), {0x97, 0x00, 0x04, 0x00, 0x00}, Output()}),
                   false, 0, 1025},
        LengthCase{"empty", {}, false, 0, 0}),
    [](const testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST(ReportDescriptor, OversizeReportsAreMeasuredNotCut) {
  // 1024 data bytes per report: 1025 with the id byte, more than the
  // 1024-byte report buffers; the open refuses what this reports.
  const Bytes descriptor = Join({ReportId(1), Bytes8(1024), Input(), Bytes8(4000), Output()});
  const ReportDescriptorSummary summary = SummariseReportDescriptor(descriptor);
  ASSERT_TRUE(summary.valid);
  EXPECT_EQ(summary.inputReportByteLength, 1025u);
  EXPECT_EQ(summary.outputReportByteLength, 4001u);

  // Sizes and counts at their 32-bit limits do not wrap to something small.
  const Bytes hostile = Join({{0x77, 0xFF, 0xFF, 0xFF, 0xFF}, {0x97, 0xFF, 0xFF, 0xFF, 0xFF}, Input(), Input()});
  const ReportDescriptorSummary huge = SummariseReportDescriptor(hostile);
  ASSERT_TRUE(huge.valid);
  EXPECT_GT(huge.inputReportByteLength, 1024u);
}

TEST(ReportDescriptor, MalformedDescriptorsAreRejected) {
  const Bytes cases[] = {
      {0x75},                                   // item data cut off
      Join({Bytes8(4), {0x96, 0x01}}),          // two-byte data with one byte left
      {0xFE, 0x05, 0x10, 0x00},                 // long item cut off
      Join({Pop(), Bytes8(4), Input()}),        // pop without push
      Join({ReportId(0), Bytes8(4), Input()}),  // report id 0 is reserved
  };
  for (const Bytes& descriptor : cases) {
    const ReportDescriptorSummary summary = SummariseReportDescriptor(descriptor);
    EXPECT_FALSE(summary.valid);
    EXPECT_FALSE(summary.error.empty());
  }
}

}  // namespace
}  // namespace tavix
