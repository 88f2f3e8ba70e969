// SPDX-License-Identifier: MIT
#pragma once
// The header of a firmware file and the small rules that turn its bytes into
// values: the two header forms, size decoding, tag matching and the version
// text rules. Pure functions over bytes; the file checks and the upgrade run
// each read the header themselves and call these.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavix {

inline constexpr std::size_t kHeader64Size = 64;
inline constexpr std::size_t kHeader128Size = 128;
// Byte 0 of a file with a 128-byte header (the letter p). A 64-byte header
// begins with the big-endian mother size, whose top byte is 0 in practice.
inline constexpr std::uint8_t kHeader128Marker = 0x70;

enum class HeaderForm { Header64, Header128 };

// The upgrade a file carries, told by its tag. The value is the mode letter
// the progress text and the "Upgrade Mode" box use; None is 0.
enum class UpgradeMode : char { None = 0, Firmware = 'F', Audio = 'A' };

// The images of a file: mother (M) and slave (S) of set 1 and set 2.
enum class ImageName { M1, S1, M2, S2 };

// A size as the unit receives it: the header's 8 big-endian bytes reversed,
// i.e. the same number in little-endian order.
using KeptSize = std::array<std::uint8_t, 8>;
// An application address: 4 opaque bytes in file order, never reinterpreted.
using AppAddress = std::array<std::uint8_t, 4>;
// A tag field or a version field as the parsed header holds it.
using TagField = std::array<std::uint8_t, 16>;
using VersionField = std::array<std::uint8_t, 16>;

// One mother/slave pair of a header.
struct ImageSet {
  KeptSize motherSizeKept{};
  KeptSize slaveSizeKept{};
  // Low 32 bits of each size: the byte count used to seek and read images.
  std::uint32_t motherSize = 0;
  std::uint32_t slaveSize = 0;
  AppAddress motherAppAddress{};
  AppAddress slaveAppAddress{};
  // 128-byte header: the 16 stored bytes. 64-byte header: the 8 tag bytes,
  // then 8 zero bytes.
  TagField tag{};
  // 128-byte header: the 16 stored bytes. 64-byte header: the 14 version
  // bytes, then 2 zero bytes.
  VersionField version{};

  friend bool operator==(const ImageSet&, const ImageSet&) = default;
};

struct FirmwareHeader {
  HeaderForm form = HeaderForm::Header64;
  ImageSet set1;
  ImageSet set2;  // all zero for a 64-byte header
  UpgradeMode mode = UpgradeMode::None;

  friend bool operator==(const FirmwareHeader&, const FirmwareHeader&) = default;
};

// Header128 for 0x70, Header64 for any other first byte of the file.
HeaderForm DetectForm(std::uint8_t firstByte);

// Header length of a form: 64 or 128.
std::size_t HeaderSize(HeaderForm form);

FirmwareHeader ParseHeader64(std::span<const std::uint8_t, kHeader64Size> header);
FirmwareHeader ParseHeader128(std::span<const std::uint8_t, kHeader128Size> header);

// Decodes the 8 big-endian bytes of a size field into its kept form.
KeptSize KeepSize(std::span<const std::uint8_t, 8> field);
// The 32-bit byte count of a kept size; its upper 32 bits are ignored.
std::uint32_t ByteCount(const KeptSize& kept);
// The whole 64-bit value of a kept size.
std::uint64_t SizeValue(const KeptSize& kept);
// The unit is told a size in 64 bits, while the images are cut and counted
// by its low 32 bits: only a size whose upper 32 bits are zero means the
// same to both.
bool FitsByteCount(const KeptSize& kept);

// The tag text of a tag field (of any width): its first 8 bytes followed by
// 8 zero bytes, the form the file checks compare and send.
TagField TagText(std::span<const std::uint8_t> tagField);

// "KV-40-01" gives Firmware, "KV40AU01" Audio, any other tag text None.
// Only the first 8 bytes of the field count; a zero byte ends the text early.
UpgradeMode ModeFromTag(std::span<const std::uint8_t> tagField);

// When index 8 is not a point, cuts the text to 8 characters by zeroing
// bytes 8 to 13; bytes 14 and 15 stay as they are.
void CutVersionText(std::span<std::uint8_t, 16> version);

// Points at index 2 and index 5; neither the digits nor the length count.
bool IsVersionTextWellFormed(std::span<const std::uint8_t, 16> version);

// File offset of an image: 128 plus the 32-bit counts of the images before
// it in the order M1, S1, M2, S2 for a 128-byte header; 64 for a 64-byte
// header. Computed in 64 bits so that claimed sizes near 4 GiB never wrap
// around to an offset inside the header.
std::uint64_t ImageOffset(const FirmwareHeader& header, ImageName image);

// The text of a fixed-width field: up to its first zero byte or the end of
// the field, never beyond.
std::string FieldText(std::span<const std::uint8_t> field);

const char* HeaderFormName(HeaderForm form);    // "Header64" or "Header128"
const char* ImageNameText(ImageName image);     // "M1", "S1", "M2", "S2"

}  // namespace tavix
