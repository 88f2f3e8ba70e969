// SPDX-License-Identifier: MIT
#pragma once
// Recognising the unit's answers in InputReport, and the raw fields of the
// IDENTITY report (both forms) and of the answer report. The decoders take
// report bytes (byte 0 the report id) and return the fields as received;
// turning them into the unit's identity is the identification's job.
#include <array>
#include <cstdint>
#include <span>

namespace tavix {

class ReportChannel;

// Each reads the channel's current InputReport.
bool IsIdentityAnswer(const ReportChannel& channel);                            // byte 0 is the IDENTITY report id
bool IsValidateAnswer(const ReportChannel& channel);                            // byte 1 is ANSWER_PRESENT
bool IsStartAnswer(const ReportChannel& channel);                               // byte 1 is ANSWER_PRESENT
bool IsBlockAnswer(const ReportChannel& channel, std::uint8_t sequenceNumber);  // byte 2 echoes the block's number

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

// Bytes past the end of `report` read as 0.
IdentityFirstForm DecodeIdentityFirstForm(std::span<const std::uint8_t> report);
IdentitySecondForm DecodeIdentitySecondForm(std::span<const std::uint8_t> report);
AnswerFields DecodeAnswerReport(std::span<const std::uint8_t> report);

// The same, decoded from the current InputReport.
IdentityFirstForm ReadIdentityFirstForm(const ReportChannel& channel);
IdentitySecondForm ReadIdentitySecondForm(const ReportChannel& channel);
AnswerFields ReadAnswerReport(const ReportChannel& channel);

}  // namespace tavix
