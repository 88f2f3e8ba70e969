// SPDX-License-Identifier: MIT
#include "protocol/answers.h"

#include <algorithm>

#include "channel/report_channel.h"
#include "protocol/commands.h"

namespace tavix {
namespace {

// The identity fields end at byte 45; the answer fields at byte 2.
constexpr std::size_t kIdentityLength = 46;
// Covers the id byte and the two answer bytes, 1 and 2.
constexpr std::size_t kAnswerLength = 3;

// Copies report bytes [offset, offset + N), zero past the end of the report.
template <std::size_t N>
std::array<std::uint8_t, N> Field(std::span<const std::uint8_t> report, std::size_t offset) {
  // Starts zeroed, so a short report leaves zeros at the end: Field<3> at offset 43 of a 44-byte
  // report copies byte 43 and leaves two zeros.
  std::array<std::uint8_t, N> field{};
  for (std::size_t i = 0; i < N && offset + i < report.size(); ++i) field[i] = report[offset + i];
  return field;
}

// Copies the first N bytes into a local array, so that decoding works on one copy and not on the
// shared buffer. The callback always fills head from offset 0, so running it again would simply
// overwrite the earlier bytes.
template <std::size_t N>
std::array<std::uint8_t, N> InputReportHead(const ReportChannel& channel) {
  std::array<std::uint8_t, N> head{};
  channel.InputReport.ReadWhole([&] {
    channel.InputReport.Read(0, head);
    return true;
  });
  return head;
}

}  // namespace

bool IsIdentityAnswer(const ReportChannel& channel) { return channel.InputReport.Get(0) == IDENTITY_REPORT_ID; }
// Same test as IsStartAnswer: the byte does not tell which request was answered, so the caller
// must know what it sent.
bool IsValidateAnswer(const ReportChannel& channel) { return channel.InputReport.Get(1) == ANSWER_PRESENT; }
bool IsStartAnswer(const ReportChannel& channel) { return channel.InputReport.Get(1) == ANSWER_PRESENT; }
// Compares byte 2 alone, so a buffer that already holds this number there matches at once.
bool IsBlockAnswer(const ReportChannel& channel, std::uint8_t sequenceNumber) {
  return channel.InputReport.Get(2) == sequenceNumber;
}

// The fields lie end to end after the id byte: 1 + 15 = 16, then 24, 32, 40 and 43, ending before
// byte 46, which is kIdentityLength.
IdentityFirstForm DecodeIdentityFirstForm(std::span<const std::uint8_t> report) {
  IdentityFirstForm form;
  form.serialNumber = Field<15>(report, 1);
  form.softwareVersion = Field<8>(report, 16);
  form.motherBootVersion = Field<8>(report, 24);
  form.slaveBootVersion = Field<8>(report, 32);
  form.hardwareTag = Field<3>(report, 40);
  form.longVersionMarks = Field<3>(report, 43);
  // One mark in any of the three positions is enough.
  form.needsReadVersions = std::ranges::find(form.longVersionMarks, LONG_VERSION_MARK) !=
                           form.longVersionMarks.end();
  return form;
}

// Three 14-byte versions from byte 1, ending before byte 43, so the same 46-byte copy covers this
// form too.
IdentitySecondForm DecodeIdentitySecondForm(std::span<const std::uint8_t> report) {
  IdentitySecondForm form;
  form.softwareVersion = Field<14>(report, 1);
  form.motherBootVersion = Field<14>(report, 15);
  form.slaveBootVersion = Field<14>(report, 29);
  return form;
}

// A byte beyond the end of a short report reads as 0.
AnswerFields DecodeAnswerReport(std::span<const std::uint8_t> report) {
  return {report.size() > 1 ? report[1] : std::uint8_t{0}, report.size() > 2 ? report[2] : std::uint8_t{0}};
}

IdentityFirstForm ReadIdentityFirstForm(const ReportChannel& channel) {
  return DecodeIdentityFirstForm(InputReportHead<kIdentityLength>(channel));
}
IdentitySecondForm ReadIdentitySecondForm(const ReportChannel& channel) {
  return DecodeIdentitySecondForm(InputReportHead<kIdentityLength>(channel));
}
AnswerFields ReadAnswerReport(const ReportChannel& channel) {
  return DecodeAnswerReport(InputReportHead<kAnswerLength>(channel));
}

}  // namespace tavix
