// SPDX-License-Identifier: MIT
#pragma once
// The codes of the unit's reports: report ids (byte 0), command codes (byte 1
// of a command report), the values the unit answers with, and the layout of
// an image block.
#include <cstddef>
#include <cstdint>

namespace tavix {

// Report ids, byte 0 of every report.
inline constexpr std::uint8_t COMMAND_REPORT_ID = 0x01;   // CMD_IDENTIFY .. CMD_EXIT
inline constexpr std::uint8_t IMAGE_BLOCK = 0x02;         // one block of the image
inline constexpr std::uint8_t IDENTITY_REPORT_ID = 0x08;  // the unit's identity, both forms

// Command codes, byte 1 of a command report.
inline constexpr std::uint8_t CMD_IDENTIFY = 0x01;
inline constexpr std::uint8_t CMD_START_UPGRADE = 0x02;
inline constexpr std::uint8_t CMD_VALIDATE_FILE = 0x03;
inline constexpr std::uint8_t CMD_EXIT = 0x04;
// Asks for the long version texts: a report of ten 0xFF bytes, so its report
// id and its command byte are both this value.
inline constexpr std::uint8_t CMD_READ_VERSIONS = 0xFF;

// Byte 1 of an answer report.
inline constexpr std::uint8_t ANSWER_PRESENT = 0x01;        // to CMD_VALIDATE_FILE, CMD_START_UPGRADE
inline constexpr std::uint8_t ANSWER_NEXT_MOTHER = 0x01;    // to a block: next mother block
inline constexpr std::uint8_t ANSWER_NEXT_SLAVE = 0x02;     // to a block: next slave block
inline constexpr std::uint8_t ANSWER_UPLOAD_FAILED = 0x03;  // to a block: stop, the upload failed
// Byte 2 of the answer to CMD_VALIDATE_FILE: the unit's verdict on the file.
inline constexpr std::uint8_t VERDICT_ACCEPTED = 0x11;
inline constexpr std::uint8_t VERDICT_REJECTED = 0x00;

// An IDENTITY report whose long-version marks hold this character announces
// that the versions must be fetched with CMD_READ_VERSIONS.
inline constexpr std::uint8_t LONG_VERSION_MARK = 'X';

// An image block: four 32-bit little-endian header words, then the data.
inline constexpr std::size_t kImageBlockSize = 1024;
inline constexpr std::size_t kImageBlockDataOffset = 16;
inline constexpr std::size_t kImageBlockDataSize = 1008;

// The image a block comes from; byte 1 of the block (word 0 is 0x0102 or
// 0x0202 with the report id in its low byte).
enum class BlockPart : std::uint8_t { Mother = 0x01, Slave = 0x02 };

}  // namespace tavix
