// SPDX-License-Identifier: MIT
#pragma once
// The report descriptor a simulated unit presents on the bus: a vendor-defined
// collection with one report per report id, each `length` bytes long with its
// id byte, in both directions. From it the kernel learns which report ids it
// passes up and the host computes the unit's report lengths.
#include <cstdint>
#include <span>
#include <vector>

namespace tavix {

// The report ids of the unit's protocol: it answers with identity reports (8)
// and answer reports (1), and takes command reports (1), image blocks (2)
// and the read-versions report (0xFF).
inline constexpr std::uint8_t kUnitInputReportIds[] = {0x01, 0x08};
inline constexpr std::uint8_t kUnitOutputReportIds[] = {0x01, 0x02, 0xFF};

// `inputLength` and `outputLength` count the id byte (at least 2 each). Give
// report ids in both directions, or in neither: then the descriptor declares
// one report each way and no ids (unnumbered reports).
std::vector<std::uint8_t> UnitReportDescriptor(std::uint16_t inputLength, std::uint16_t outputLength,
                                               std::span<const std::uint8_t> inputIds,
                                               std::span<const std::uint8_t> outputIds);

}  // namespace tavix
