// SPDX-License-Identifier: MIT
#include "channel/linux/report_descriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tavix {
namespace {

// Item types and the tags the lengths depend on.
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;
constexpr int kTagInput = 0x8;
constexpr int kTagOutput = 0x9;
constexpr int kTagReportSize = 0x7;
constexpr int kTagReportId = 0x8;
constexpr int kTagReportCount = 0x9;
constexpr int kTagPush = 0xA;
constexpr int kTagPop = 0xB;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// A report longer than this is nonsense for any unit; summing stops growing
// here so that hostile sizes and counts cannot overflow the totals.
constexpr std::uint64_t kBitsCeiling = std::uint64_t{1} << 40;

// The global items that decide a report's length, kept together so that push and pop copy them as
// one. A reportId of 0 means that no id has been declared yet.
struct GlobalState {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint8_t reportId = 0;
};

ReportDescriptorSummary Invalid(std::string error) {
  ReportDescriptorSummary summary;
  summary.error = std::move(error);
  return summary;
}

// Item data is little-endian: bytes 00 02 give 512. The caller passes at most four bytes, so no
// shift reaches 32; an item without data gives 0.
std::uint32_t UnsignedData(std::span<const std::uint8_t> data) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < data.size(); ++i) value |= std::uint32_t{data[i]} << (8 * i);
  return value;
}

}  // namespace

ReportDescriptorSummary SummariseReportDescriptor(std::span<const std::uint8_t> descriptor) {
  // Bits per report id, [0] input, [1] output.
  std::array<std::array<std::uint64_t, 256>, 2> bits{};
  // Kept apart from the totals because a declared report may sum to zero bits; it still counts,
  // and its length is then 1, the id byte alone.
  std::array<std::array<bool, 256>, 2> present{};
  GlobalState global;
  std::vector<GlobalState> pushed;
  bool numbered = false;

  std::size_t at = 0;
  while (at < descriptor.size()) {
    const std::uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
      if (at + 2 >= descriptor.size()) return Invalid("truncated long item");
      // Prefix, size byte and tag byte, then the data; the whole item is skipped.
      const std::size_t length = 3 + descriptor[at + 1];
      if (at + length > descriptor.size()) return Invalid("truncated long item");
      at += length;
      continue;
    }
    // Size code 3 means four data bytes. For example, prefix 0x95 splits into tag 9, type 1 and
    // one data byte: a report count.
    const std::size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (at + 1 + dataSize > descriptor.size()) return Invalid("truncated item");
    const std::uint32_t value = UnsignedData(descriptor.subspan(at + 1, dataSize));
    at += 1 + dataSize;

    if (type == kTypeGlobal) {
      switch (tag) {
        case kTagReportSize:
          global.reportSize = value;
          break;
        case kTagReportCount:
          global.reportCount = value;
          break;
        case kTagReportId:
          // Slot 0 holds reports without an id, and the tables end at 255.
          if (value == 0 || value > 255) return Invalid("report id out of range");
          global.reportId = static_cast<std::uint8_t>(value);
          numbered = true;
          break;
        case kTagPush:
          pushed.push_back(global);
          break;
        case kTagPop:
          if (pushed.empty()) return Invalid("pop without push");
          // This brings back the saved report id too, while `numbered` stays set.
          global = pushed.back();
          pushed.pop_back();
          break;
        default:
          break;
      }
    } else if (type == kTypeMain && (tag == kTagInput || tag == kTagOutput)) {
      const int direction = tag == kTagInput ? 0 : 1;
      // Widened before multiplying, so two 32-bit factors cannot overflow. With both operands
      // capped, the sum below stays within 2^41.
      const std::uint64_t itemBits =
          std::min(std::uint64_t{global.reportSize} * global.reportCount, kBitsCeiling);
      std::uint64_t& total = bits[direction][global.reportId];
      // Items of one id add up even when other ids come between them.
      total = std::min(total + itemBits, kBitsCeiling);
      present[direction][global.reportId] = true;
    }
  }

  ReportDescriptorSummary summary;
  summary.valid = true;
  summary.numbered = numbered;
  bool any[2] = {false, false};
  std::uint64_t largest[2] = {0, 0};
  for (int direction = 0; direction < 2; ++direction) {
    for (int id = 0; id < 256; ++id) {
      if (!present[direction][id]) continue;
      any[direction] = true;
      // A partial byte takes a whole one: 12 bits become (12 + 7) / 8 = 2 bytes.
      largest[direction] = std::max(largest[direction], (bits[direction][id] + 7) / 8);
    }
  }
  summary.largestInput = largest[0];
  summary.largestOutput = largest[1];
  // 64 fields of 8 bits make 512 bits, 64 bytes, and so a length of 65.
  summary.inputReportByteLength = any[0] ? largest[0] + 1 : 0;
  summary.outputReportByteLength = any[1] ? largest[1] + 1 : 0;
  return summary;
}

}  // namespace tavix
