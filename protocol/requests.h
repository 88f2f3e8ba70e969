// SPDX-License-Identifier: MIT
#pragma once
// The requests to the unit, each through the channel given. Each one is
// handed over in the same order:
// preset the InputReport bytes its answer wait tests (so no earlier report
// satisfies the wait), write the request into OutputReport, raise
// SendPending. Only the bytes a request defines are written; every other
// byte of OutputReport keeps what the previous request left there. Each
// returns the request's number, by which its answer wait knows its send.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "channel/report_channel.h"
#include "protocol/commands.h"

namespace tavix {

// CMD_IDENTIFY: bytes 0..9 of both buffers set to 0xFF, then 01 01.
RequestNumber SendIdentify(ReportChannel& channel);
// CMD_READ_VERSIONS: bytes 0..9 of both buffers set to 0xFF, nothing else.
RequestNumber SendReadVersions(ReportChannel& channel);
// CMD_START_UPGRADE: bytes 0..9 of both buffers set to 0xFF, then 01 02.
RequestNumber SendStartUpgrade(ReportChannel& channel);
// CMD_EXIT: 01 04 FF FF in bytes 0..3; no answer follows, nothing is preset.
RequestNumber SendExit(ReportChannel& channel);

// The file facts of CMD_VALIDATE_FILE, full layout (bytes 4..59). A field
// left empty is not written: its bytes keep what the previous request left,
// as when a unit type of 0 takes neither image set.
struct ValidateFileFields {
  std::optional<std::array<std::uint8_t, 8>> motherSize;        // 4..11, little-endian
  std::optional<std::array<std::uint8_t, 8>> slaveSize;         // 12..19, little-endian
  std::optional<std::array<std::uint8_t, 4>> motherAppAddress;  // 20..23, as in the file
  std::optional<std::array<std::uint8_t, 4>> slaveAppAddress;   // 24..27, as in the file
  std::optional<std::array<std::uint8_t, 16>> authTag;          // 28..43
  std::optional<std::array<std::uint8_t, 16>> versionText;      // 44..59
};

// The file facts of CMD_VALIDATE_FILE, short layout (bytes 4..35), for units
// with the old boot loader. All of set 1.
struct ShortValidateFields {
  std::array<std::uint8_t, 8> motherSize{};    // 4..11, little-endian
  std::array<std::uint8_t, 8> slaveSize{};     // 12..19, little-endian
  std::array<std::uint8_t, 16> authTag{};      // first 8 bytes into 20..27
  std::array<std::uint8_t, 16> versionText{};  // first 8 bytes into 28..35
};

// CMD_VALIDATE_FILE: InputReport bytes 0..254 cleared, then 01 03 FF FF and
// the facts of the layout.
RequestNumber SendValidateFile(ReportChannel& channel, const ValidateFileFields& fields);
RequestNumber SendValidateFileShort(ReportChannel& channel, const ShortValidateFields& fields);

// Before the first block of a transfer: InputReport bytes 0..4 set to 0xFF,
// so neither the start answer nor any earlier report passes for the answer
// to block 0.
void PresetFirstBlockAnswer(ReportChannel& channel);

// IMAGE_BLOCK: InputReport byte 1 cleared, then the whole packet copied to
// OutputReport.
RequestNumber SendImageBlock(ReportChannel& channel, std::span<const std::uint8_t, kImageBlockSize> packet);

// Fills an image block packet: word 0 (report id and part), word 1 (total
// image size), the 1008 data bytes, and last word 2, the ImageCrc of bytes
// 16..1023. Word 3 is not written.
void FillImageBlockPacket(std::span<std::uint8_t, kImageBlockSize> packet, BlockPart part,
                          std::uint32_t totalSize,
                          std::span<const std::uint8_t, kImageBlockDataSize> data);

}  // namespace tavix
