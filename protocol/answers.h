// SPDX-License-Identifier: MIT
#pragma once
// Recognising the unit's answers, and the raw fields of the IDENTITY report
// (both forms) and of the answer report. All take one input report as the
// channel stored it (byte 0 the report id); bytes past its end read as 0.
// The decoders return the fields as received; turning them into the unit's
// identity is the identification's job.
#include <array>
#include <cstdint>
#include <span>

namespace tavix {

using ReportBytes = std::span<const std::uint8_t>;

bool IsIdentityAnswer(ReportBytes report);                            // byte 0 is the IDENTITY report id
bool IsValidateAnswer(ReportBytes report);                            // byte 1 is ANSWER_PRESENT
bool IsStartAnswer(ReportBytes report);                               // byte 1 is ANSWER_PRESENT
bool IsBlockAnswer(ReportBytes report, std::uint8_t sequenceNumber);  // byte 2 echoes the block's number

// IDENTITY report, first form (answer to CMD_IDENTIFY). Texts are 8-bit
// characters without terminator; unused serial positions hold 0xFF.
struct IdentityFirstForm {
  std::array<std::uint8_t, 15> serialNumber{};      // bytes 1..15
  std::array<std::uint8_t, 8> softwareVersion{};    // bytes 16..23
  std::array<std::uint8_t, 8> motherBootVersion{};  // bytes 24..31
  std::array<std::uint8_t, 8> slaveBootVersion{};   // bytes 32..39
  std::array<std::uint8_t, 3> hardwareTag{};        // bytes 40..42
  std::array<std::uint8_t, 3> longVersionMarks{};   // bytes 43..45
  // Any mark is 'X': the versions above are not meaningful and must be
  // fetched with CMD_READ_VERSIONS.
  bool needsReadVersions = false;
};

// IDENTITY report, second form (answer to CMD_READ_VERSIONS).
struct IdentitySecondForm {
  std::array<std::uint8_t, 14> softwareVersion{};    // bytes 1..14
  std::array<std::uint8_t, 14> motherBootVersion{};  // bytes 15..28
  std::array<std::uint8_t, 14> slaveBootVersion{};   // bytes 29..42
};

// The two bytes of an answer report that carry meaning.
struct AnswerFields {
  std::uint8_t code = 0;   // byte 1: ANSWER_PRESENT, or what the unit wants next after a block
  std::uint8_t value = 0;  // byte 2: verdict on a file, or the number of the block answered
};

IdentityFirstForm DecodeIdentityFirstForm(ReportBytes report);
IdentitySecondForm DecodeIdentitySecondForm(ReportBytes report);
AnswerFields DecodeAnswerReport(ReportBytes report);

// The unit's verdict in its answer to CMD_VALIDATE_FILE.
enum class FileVerdict {
  Accepted,  // VERDICT_ACCEPTED
  Rejected,  // VERDICT_REJECTED
  Other,     // any other value
};
FileVerdict DecodeFileVerdict(ReportBytes answer);

// What the unit wants after a block, from byte 1 of its answer.
enum class NextBlock {
  Mother,        // the next block of the mother image
  Slave,         // the next block of the slave image
  UploadFailed,  // nothing more: the upload has failed
  SendAgain,     // any other value: the same block again
};
NextBlock DecodeNextBlock(ReportBytes answer);

}  // namespace tavix
