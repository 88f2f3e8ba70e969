// SPDX-License-Identifier: MIT
#pragma once
// Report lengths from a HID report descriptor, as the unit's capability record
// gives them on the platform the protocol was made for: the largest input and
// the largest output report, each counted with a leading report-id byte, which
// is there even when the unit uses no report ids (it is then 0).
#include <cstdint>
#include <span>
#include <string>

namespace tavix {

struct ReportDescriptorSummary {
  bool valid = false;
  std::string error;              // why the descriptor could not be read, when !valid
  bool numbered = false;          // the descriptor declares report ids
  std::uint64_t largestInput = 0;   // bytes of the largest input report, without its id
  std::uint64_t largestOutput = 0;  // bytes of the largest output report, without its id
  // The lengths of every read and every send: largest report plus the id
  // byte, or 0 when the unit has no report of that direction.
  std::uint64_t inputReportByteLength = 0;
  std::uint64_t outputReportByteLength = 0;
};

// Sums report size times report count of every main item per report id and
// direction (global state saved and restored by push and pop), rounds each
// report up to whole bytes and keeps the largest per direction.
ReportDescriptorSummary SummariseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace tavix
