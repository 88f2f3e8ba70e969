// SPDX-License-Identifier: MIT
#include "protocol/requests.h"

#include <algorithm>

#include "channel/report_channel.h"
#include "protocol/image_crc.h"

namespace tavix {
namespace {

// The answer waits of these requests test bytes 0..9 of InputReport; the
// same bytes of OutputReport are set to 0xFF before the request's own bytes.
constexpr std::size_t kFfPresetLength = 10;
// The file-check answer wait tests bytes 1 and 2; the unit's previous answer
// is wiped over this range.
constexpr std::size_t kValidatePresetLength = 255;
// Covers bytes 1 and 2, where a block's answer puts its code and the number it echoes.
constexpr std::size_t kFirstBlockPresetLength = 5;

RequestNumber SendFfCommand(ReportChannel& channel, std::uint8_t command) {
  channel.InputReport.Fill(0, kFfPresetLength, 0xFF);
  channel.OutputReport.Fill(0, kFfPresetLength, 0xFF);
  if (command != CMD_READ_VERSIONS) {
    channel.OutputReport.Set(0, COMMAND_REPORT_ID);
    channel.OutputReport.Set(1, command);
  }
  return channel.SendPending.Raise();
}

// Leaves SendPending alone: the caller still has to add its facts and then raise it. The zero put
// in byte 2 equals VERDICT_REJECTED, so a verdict counts only once byte 1 holds ANSWER_PRESENT.
void WriteValidateHead(ReportChannel& channel) {
  channel.InputReport.Fill(0, kValidatePresetLength, 0x00);
  const std::uint8_t head[] = {COMMAND_REPORT_ID, CMD_VALIDATE_FILE, 0xFF, 0xFF};
  channel.OutputReport.Write(0, head);
}

template <std::size_t N>
void WriteIfGiven(ReportChannel& channel, std::size_t offset, const std::optional<std::array<std::uint8_t, N>>& field) {
  if (field) channel.OutputReport.Write(offset, *field);
}

// Shifts the value out byte by byte, so the packet is little-endian whatever the host's byte
// order; 0x0102 becomes 02 01 00 00.
void PutWord(std::span<std::uint8_t, kImageBlockSize> packet, std::size_t word, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) packet[word * 4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

RequestNumber SendIdentify(ReportChannel& channel) { return SendFfCommand(channel, CMD_IDENTIFY); }
RequestNumber SendReadVersions(ReportChannel& channel) { return SendFfCommand(channel, CMD_READ_VERSIONS); }
RequestNumber SendStartUpgrade(ReportChannel& channel) { return SendFfCommand(channel, CMD_START_UPGRADE); }

RequestNumber SendExit(ReportChannel& channel) {
  const std::uint8_t head[] = {COMMAND_REPORT_ID, CMD_EXIT, 0xFF, 0xFF};
  channel.OutputReport.Write(0, head);
  return channel.SendPending.Raise();
}

RequestNumber SendValidateFile(ReportChannel& channel, const ValidateFileFields& fields) {
  WriteValidateHead(channel);
  WriteIfGiven(channel, 4, fields.motherSize);
  WriteIfGiven(channel, 12, fields.slaveSize);
  WriteIfGiven(channel, 20, fields.motherAppAddress);
  WriteIfGiven(channel, 24, fields.slaveAppAddress);
  WriteIfGiven(channel, 28, fields.authTag);
  WriteIfGiven(channel, 44, fields.versionText);
  return channel.SendPending.Raise();
}

RequestNumber SendValidateFileShort(ReportChannel& channel, const ShortValidateFields& fields) {
  WriteValidateHead(channel);
  channel.OutputReport.Write(4, fields.motherSize);
  channel.OutputReport.Write(12, fields.slaveSize);
  channel.OutputReport.Write(20, std::span(fields.authTag).first<8>());
  channel.OutputReport.Write(28, std::span(fields.versionText).first<8>());
  return channel.SendPending.Raise();
}

void PresetFirstBlockAnswer(ReportChannel& channel) { channel.InputReport.Fill(0, kFirstBlockPresetLength, 0xFF); }

RequestNumber SendImageBlock(ReportChannel& channel, std::span<const std::uint8_t, kImageBlockSize> packet) {
  channel.InputReport.Set(1, 0x00);
  channel.OutputReport.Write(0, packet);
  return channel.SendPending.Raise();
}

void FillImageBlockPacket(std::span<std::uint8_t, kImageBlockSize> packet, BlockPart part,
                          std::uint32_t totalSize,
                          std::span<const std::uint8_t, kImageBlockDataSize> data) {
  PutWord(packet, 0, IMAGE_BLOCK | static_cast<std::uint32_t>(part) << 8);
  PutWord(packet, 1, totalSize);
  std::copy(data.begin(), data.end(), packet.begin() + kImageBlockDataOffset);
  // Has to follow the copy, since the check is computed from the packet itself; it covers 252
  // words and none of the header.
  PutWord(packet, 2, ImageCrc(packet.subspan<kImageBlockDataOffset>()));
}

}  // namespace tavix
