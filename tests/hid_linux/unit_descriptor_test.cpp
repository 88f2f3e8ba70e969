// SPDX-License-Identifier: MIT
// The simulated unit's descriptor, measured as the backend measures a real
// unit: the lengths the profile asks for are the lengths the host computes.
#include <gtest/gtest.h>

#include "channel/linux/report_descriptor.h"
#include "sim/uhid/unit_report_descriptor.h"

namespace tavix {
namespace {

TEST(UnitReportDescriptor, HostComputesTheProfilesLengths) {
  struct Case {
    std::uint16_t input, output;
    bool numbered;
  };
  for (const Case c : {Case{64, 1024, true}, Case{46, 1025, true}, Case{2, 2, true}, Case{64, 64, false}}) {
    const auto descriptor = c.numbered ? UnitReportDescriptor(c.input, c.output, kUnitInputReportIds, kUnitOutputReportIds)
                                       : UnitReportDescriptor(c.input, c.output, {}, {});
    const ReportDescriptorSummary summary = SummariseReportDescriptor(descriptor);
    ASSERT_TRUE(summary.valid) << summary.error;
    EXPECT_EQ(summary.numbered, c.numbered);
    EXPECT_EQ(summary.inputReportByteLength, c.input);
    EXPECT_EQ(summary.outputReportByteLength, c.output);
  }
}

}  // namespace
}  // namespace tavix
