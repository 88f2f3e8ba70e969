// SPDX-License-Identifier: MIT
#include "protocol/answers.h"

#include <algorithm>

#include "protocol/commands.h"

namespace tavix {
namespace {

// Copies report bytes [offset, offset + N), zero past the end of the report.
template <std::size_t N>
std::array<std::uint8_t, N> Field(ReportBytes report, std::size_t offset) {
  std::array<std::uint8_t, N> field{};
  for (std::size_t i = 0; i < N && offset + i < report.size(); ++i) field[i] = report[offset + i];
  return field;
}

std::uint8_t ByteOf(ReportBytes report, std::size_t index) { return index < report.size() ? report[index] : 0; }

}  // namespace

bool IsIdentityAnswer(ReportBytes report) { return ByteOf(report, 0) == IDENTITY_REPORT_ID; }
bool IsValidateAnswer(ReportBytes report) { return ByteOf(report, 1) == ANSWER_PRESENT; }
bool IsStartAnswer(ReportBytes report) { return ByteOf(report, 1) == ANSWER_PRESENT; }
bool IsBlockAnswer(ReportBytes report, std::uint8_t sequenceNumber) { return ByteOf(report, 2) == sequenceNumber; }

IdentityFirstForm DecodeIdentityFirstForm(ReportBytes report) {
  IdentityFirstForm form;
  form.serialNumber = Field<15>(report, 1);
  form.softwareVersion = Field<8>(report, 16);
  form.motherBootVersion = Field<8>(report, 24);
  form.slaveBootVersion = Field<8>(report, 32);
  form.hardwareTag = Field<3>(report, 40);
  form.longVersionMarks = Field<3>(report, 43);
  form.needsReadVersions = std::ranges::find(form.longVersionMarks, LONG_VERSION_MARK) !=
                           form.longVersionMarks.end();
  return form;
}

IdentitySecondForm DecodeIdentitySecondForm(ReportBytes report) {
  IdentitySecondForm form;
  form.softwareVersion = Field<14>(report, 1);
  form.motherBootVersion = Field<14>(report, 15);
  form.slaveBootVersion = Field<14>(report, 29);
  return form;
}

AnswerFields DecodeAnswerReport(ReportBytes report) { return {ByteOf(report, 1), ByteOf(report, 2)}; }

FileVerdict DecodeFileVerdict(ReportBytes answer) {
  switch (DecodeAnswerReport(answer).value) {
    case VERDICT_ACCEPTED: return FileVerdict::Accepted;
    case VERDICT_REJECTED: return FileVerdict::Rejected;
    default: return FileVerdict::Other;
  }
}

NextBlock DecodeNextBlock(ReportBytes answer) {
  switch (DecodeAnswerReport(answer).code) {
    case ANSWER_NEXT_MOTHER: return NextBlock::Mother;
    case ANSWER_NEXT_SLAVE: return NextBlock::Slave;
    case ANSWER_UPLOAD_FAILED: return NextBlock::UploadFailed;
    default: return NextBlock::SendAgain;
  }
}

}  // namespace tavix
