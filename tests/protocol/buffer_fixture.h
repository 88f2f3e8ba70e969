// SPDX-License-Identifier: MIT
#pragma once
// Puts both report buffers into a known state whose bytes differ from every
// value a request or a preset writes (0x00, 0x01..0x04, 0x08, 0x11, 0xFF), so
// a byte that should be left alone shows when it is overwritten.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "channel/report_channel.h"

namespace tavix::test {

using Report = std::array<std::uint8_t, kReportBufferSize>;

inline std::uint8_t Background(std::size_t index) { return static_cast<std::uint8_t>(0x40 + index % 61); }

inline Report BackgroundReport() {
  Report report{};
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = Background(i);
  return report;
}

inline Report Snapshot(const ReportBuffer& buffer) {
  Report report{};
  buffer.Read(0, report);
  return report;
}

// Lists the differing bytes (a few of them) instead of two 1024-byte dumps.
inline ::testing::AssertionResult SameBytes(const Report& actual, const Report& expected) {
  std::string diff;
  int shown = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    if (shown++ < 8) {
      diff += " [" + std::to_string(i) + "] is " + std::to_string(actual[i]) + " expected " +
              std::to_string(expected[i]) + ";";
    }
  }
  if (shown == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << shown << " bytes differ:" << diff;
}

class ReportBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Report background = BackgroundReport();
    channel.InputReport.Write(0, background);
    channel.OutputReport.Write(0, background);
  }
  // No threads run: the requests stay in the buffers for the test to read.
  ReportChannel channel;
};

}  // namespace tavix::test
