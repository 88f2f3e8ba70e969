// SPDX-License-Identifier: MIT
#include "channel/windows/report_lengths.h"

#include "channel/report_channel.h"

namespace tavix {

// Accepts a pair of report lengths only when both fit kReportBufferSize, the size of the arrays
// WindowsHidDevice reads into and pads its writes in.
std::optional<ReportLengths> LengthsFromCaps(std::uint16_t inputReportByteLength,
                                             std::uint16_t outputReportByteLength, std::string& why) {
  if (inputReportByteLength > kReportBufferSize || outputReportByteLength > kReportBufferSize) {
    why = "input reports of " + std::to_string(inputReportByteLength) + " bytes and output reports of " +
          std::to_string(outputReportByteLength) + " bytes (with the report id) do not fit the " +
          std::to_string(kReportBufferSize) + "-byte report buffers";
    return std::nullopt;
  }
  // A length equal to the buffer size passes, and so does zero.
  return ReportLengths{inputReportByteLength, outputReportByteLength};
}

}  // namespace tavix
