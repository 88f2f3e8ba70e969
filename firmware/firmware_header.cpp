// SPDX-License-Identifier: MIT
#include "firmware/firmware_header.h"

#include <algorithm>
#include <string_view>

namespace tavix {
namespace {

// Turns the raw bytes of a firmware header into sizes, addresses, tags, versions and an upgrade
// mode. The caller picks the form from the first byte and passes a span of exactly that length to
// the matching parser. Both parsers copy fields from the fixed offsets below and share the size
// and tag rules. ImageOffset then works from the parsed counts alone. Nothing here keeps state or
// reports an error: an unknown tag gives None, and whether a size fits 32 bits is a separate
// question for the caller.
constexpr std::size_t kTagTextLength = 8;
// Both tags fill all 8 characters, so a field cut short by a zero byte matches neither.
constexpr std::string_view kFirmwareTag = "KV-40-01";
constexpr std::string_view kAudioTag = "KV40AU01";

// Field offsets of the 128-byte header.
constexpr std::size_t k128SizeM1 = 16, k128SizeS1 = 24, k128SizeM2 = 32, k128SizeS2 = 40;
constexpr std::size_t k128AddrM1 = 48, k128AddrS1 = 52, k128AddrM2 = 56, k128AddrS2 = 60;
constexpr std::size_t k128Tag1 = 64, k128Tag2 = 80;
// Each version takes 16 bytes, so the second ends exactly at byte 128, the end of the header.
constexpr std::size_t k128Version1 = 96, k128Version2 = 112;

// Field offsets of the 64-byte header.
constexpr std::size_t k64SizeM = 0, k64SizeS = 8;
constexpr std::size_t k64AddrM = 16, k64AddrS = 20;
constexpr std::size_t k64Tag = 32, k64TagWidth = 8;
// The version ends at byte 61. Bytes 24 to 31, 40 to 47, 62 and 63 are not read.
constexpr std::size_t k64Version = 48, k64VersionWidth = 14;

// The offset is not checked: offset plus N must stay within the header, which the constants above
// ensure.
template <std::size_t N, std::size_t Extent>
std::array<std::uint8_t, N> CopyField(std::span<const std::uint8_t, Extent> header, std::size_t offset) {
  std::array<std::uint8_t, N> field{};
  std::copy_n(header.begin() + offset, N, field.begin());
  return field;
}

template <std::size_t Extent>
void SetSizes(ImageSet& set, std::span<const std::uint8_t, Extent> header, std::size_t motherAt,
              std::size_t slaveAt) {
  // The fixed-length first<8> gives KeepSize the span type it asks for; at least 8 bytes must
  // follow the offset.
  set.motherSizeKept = KeepSize(header.subspan(motherAt).template first<8>());
  set.slaveSizeKept = KeepSize(header.subspan(slaveAt).template first<8>());
  set.motherSize = ByteCount(set.motherSizeKept);
  set.slaveSize = ByteCount(set.slaveSizeKept);
}

}  // namespace

HeaderForm DetectForm(std::uint8_t firstByte) {
  return firstByte == kHeader128Marker ? HeaderForm::Header128 : HeaderForm::Header64;
}

std::size_t HeaderSize(HeaderForm form) {
  return form == HeaderForm::Header128 ? kHeader128Size : kHeader64Size;
}

KeptSize KeepSize(std::span<const std::uint8_t, 8> field) {
  KeptSize kept{};
  // Example: the field 00 00 00 00 00 01 02 00 is kept as 00 02 01 00 00 00 00 00, which is 66048
  // either way.
  for (std::size_t i = 0; i < 8; ++i) kept[7 - i] = field[i];
  return kept;
}

std::uint32_t ByteCount(const KeptSize& kept) {
  // The cast keeps the top byte unsigned: promoted to int, a byte of 0x80 or more would be shifted
  // into the sign bit.
  return kept[0] | (kept[1] << 8) | (kept[2] << 16) | (static_cast<std::uint32_t>(kept[3]) << 24);
}

std::uint64_t SizeValue(const KeptSize& kept) {
  std::uint64_t value = 0;
  // Runs from the most significant byte, index 7, down to 0; testing before the decrement keeps
  // the unsigned index from wrapping.
  for (std::size_t i = kept.size(); i-- > 0;) value = value << 8 | kept[i];
  return value;
}

// Example: a size of 4294967360 is 2^32 + 64. ByteCount would give 64 for it, so it is refused
// here.
bool FitsByteCount(const KeptSize& kept) { return SizeValue(kept) <= UINT32_MAX; }

FirmwareHeader ParseHeader128(std::span<const std::uint8_t, kHeader128Size> header) {
  FirmwareHeader parsed;
  parsed.form = HeaderForm::Header128;
  SetSizes(parsed.set1, header, k128SizeM1, k128SizeS1);
  SetSizes(parsed.set2, header, k128SizeM2, k128SizeS2);
  parsed.set1.motherAppAddress = CopyField<4>(header, k128AddrM1);
  parsed.set1.slaveAppAddress = CopyField<4>(header, k128AddrS1);
  parsed.set2.motherAppAddress = CopyField<4>(header, k128AddrM2);
  parsed.set2.slaveAppAddress = CopyField<4>(header, k128AddrS2);
  parsed.set1.tag = CopyField<16>(header, k128Tag1);
  parsed.set2.tag = CopyField<16>(header, k128Tag2);
  parsed.set1.version = CopyField<16>(header, k128Version1);
  parsed.set2.version = CopyField<16>(header, k128Version2);
  // The mode follows set 1's tag alone, whichever set the unit will take.
  parsed.mode = ModeFromTag(parsed.set1.tag);
  return parsed;
}

FirmwareHeader ParseHeader64(std::span<const std::uint8_t, kHeader64Size> header) {
  FirmwareHeader parsed;
  parsed.form = HeaderForm::Header64;
  SetSizes(parsed.set1, header, k64SizeM, k64SizeS);
  parsed.set1.motherAppAddress = CopyField<4>(header, k64AddrM);
  parsed.set1.slaveAppAddress = CopyField<4>(header, k64AddrS);
  // Only 8 of the 16 bytes are written here and 14 in the version below; the rest keep the zeros
  // they were initialised with.
  std::copy_n(header.begin() + k64Tag, k64TagWidth, parsed.set1.tag.begin());
  std::copy_n(header.begin() + k64Version, k64VersionWidth, parsed.set1.version.begin());
  parsed.mode = ModeFromTag(parsed.set1.tag);
  return parsed;
}

TagField TagText(std::span<const std::uint8_t> tagField) {
  TagField text{};
  // The smaller length keeps a field of fewer than 8 bytes from being read past its end.
  std::copy_n(tagField.begin(), std::min(tagField.size(), kTagTextLength), text.begin());
  return text;
}

UpgradeMode ModeFromTag(std::span<const std::uint8_t> tagField) {
  const TagField text = TagText(tagField);
  const std::string tag = FieldText(text);
  if (tag == kFirmwareTag) return UpgradeMode::Firmware;
  if (tag == kAudioTag) return UpgradeMode::Audio;
  return UpgradeMode::None;
}

void CutVersionText(std::span<std::uint8_t, 16> version) {
  if (version[8] == '.') return;
  std::fill(version.begin() + 8, version.begin() + 14, std::uint8_t{0});
}

bool IsVersionTextWellFormed(std::span<const std::uint8_t, 16> version) {
  // "01.02.03" passes; "1.2.3" fails because index 2 holds a digit.
  return version[2] == '.' && version[5] == '.';
}

std::uint64_t ImageOffset(const FirmwareHeader& header, ImageName image) {
  if (header.form == HeaderForm::Header64) return kHeader64Size;
  const std::uint64_t counts[] = {header.set1.motherSize, header.set1.slaveSize, header.set2.motherSize,
                                  header.set2.slaveSize};
  std::uint64_t offset = kHeader128Size;
  // Uses the enum's value as a count, so the order of ImageName must match the array. Example:
  // with M1 of 1000 and S1 of 200 bytes, M2 starts at 128 + 1000 + 200 = 1328.
  for (int i = 0; i < static_cast<int>(image); ++i) offset += counts[i];
  return offset;
}

std::string FieldText(std::span<const std::uint8_t> field) {
  // Without a zero byte the search returns the field's end, so the whole field becomes the text.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

const char* HeaderFormName(HeaderForm form) {
  return form == HeaderForm::Header128 ? "Header128" : "Header64";
}

const char* ImageNameText(ImageName image) {
  // There is no default label, so a compiler can warn when a new image is not handled; the empty
  // text below serves values outside the enum.
  switch (image) {
    case ImageName::M1: return "M1";
    case ImageName::S1: return "S1";
    case ImageName::M2: return "M2";
    case ImageName::S2: return "S2";
  }
  return "";
}

}  // namespace tavix
