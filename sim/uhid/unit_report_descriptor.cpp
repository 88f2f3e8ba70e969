// SPDX-License-Identifier: MIT
#include "sim/uhid/unit_report_descriptor.h"

namespace tavix {
namespace {

// Assembles a HID report descriptor as raw bytes: a shared prefix, the input reports, the output
// reports and the closing item. The usage page, logical range and report size in the prefix stay
// in force for every report, so each report adds only its id, count, usage and main item. Counts
// are written low byte first.
void Report(std::vector<std::uint8_t>& descriptor, std::uint8_t id, std::uint16_t dataBytes, std::uint8_t mainItem) {
  if (id != 0) descriptor.insert(descriptor.end(), {0x85, id});          // report id
  descriptor.insert(descriptor.end(), {0x96, static_cast<std::uint8_t>(dataBytes & 0xFF),
                                       static_cast<std::uint8_t>(dataBytes >> 8)});  // report count
  descriptor.insert(descriptor.end(), {0x09, 0x01, mainItem, 0x02});  // usage, data variable absolute
}

// Takes the id byte off the length: 64 gives 63. Lengths 0 and 1 both give 1, so the count neither
// wraps nor becomes zero.
std::uint16_t DataBytes(std::uint16_t length) { return length > 1 ? length - 1 : 1; }

}  // namespace

std::vector<std::uint8_t> UnitReportDescriptor(std::uint16_t inputLength, std::uint16_t outputLength,
                                               std::span<const std::uint8_t> inputIds,
                                               std::span<const std::uint8_t> outputIds) {
  std::vector<std::uint8_t> descriptor = {
      0x06, 0x00, 0xFF,  // usage page: vendor defined
      0x09, 0x01,        // usage 1
      0xA1, 0x01,        // collection: application
      0x15, 0x00,        // logical minimum 0
      0x26, 0xFF, 0x00,  // logical maximum 255
      0x75, 0x08,        // report size: 8 bits
  };
  constexpr std::uint8_t kInput = 0x81;
  constexpr std::uint8_t kOutput = 0x91;
  // Id 0 makes Report leave out the id item.
  if (inputIds.empty()) Report(descriptor, 0, DataBytes(inputLength), kInput);
  for (std::uint8_t id : inputIds) Report(descriptor, id, DataBytes(inputLength), kInput);
  if (outputIds.empty()) Report(descriptor, 0, DataBytes(outputLength), kOutput);
  for (std::uint8_t id : outputIds) Report(descriptor, id, DataBytes(outputLength), kOutput);
  descriptor.push_back(0xC0);  // end collection
  return descriptor;
}

}  // namespace tavix
