// SPDX-License-Identifier: MIT
#pragma once
// The report lengths a unit's capability record gives (HidP_GetCaps:
// InputReportByteLength and OutputReportByteLength, each already counting
// the report-id byte) checked against the report channel's buffers.
#include <cstdint>
#include <optional>
#include <string>

#include "channel/hid_backend.h"

namespace tavix {

// The lengths every read and send uses; none, with the reason in `why`, when
// a report would not fit the 1024-byte report buffers.
std::optional<ReportLengths> LengthsFromCaps(std::uint16_t inputReportByteLength,
                                             std::uint16_t outputReportByteLength, std::string& why);

}  // namespace tavix
