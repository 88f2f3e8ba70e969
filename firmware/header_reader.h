// SPDX-License-Identifier: MIT
#pragma once
// Reads the header of a firmware file from disk for the file checks and the
// upgrade run. The file is opened as raw bytes for this one read and closed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>

#include "firmware/firmware_header.h"

namespace tavix {

enum class HeaderReadStatus {
  Ok,
  CannotOpen,  // missing, not a regular file, or not readable
  TooShort,    // the file ends inside its header
};

struct HeaderReadResult {
  HeaderReadStatus status = HeaderReadStatus::CannotOpen;
  // Known once byte 0 was read (also for TooShort).
  HeaderForm form = HeaderForm::Header64;
  // The bytes read from the start of the file: the whole header when Ok, the
  // bytes the file had when TooShort. Bytes past rawSize are zero.
  std::array<std::uint8_t, kHeader128Size> raw{};
  std::size_t rawSize = 0;
  // Parsed only when Ok; default (all zero) otherwise.
  FirmwareHeader header;
  std::uint64_t fileLength = 0;

  std::span<const std::uint8_t> RawHeader() const { return {raw.data(), rawSize}; }
};

// Takes the first 64 bytes; when byte 0 is 0x70, the first 128. A file
// shorter than its header is refused as TooShort: nothing is made up for
// the bytes it lacks.
HeaderReadResult ReadFirmwareHeader(const std::filesystem::path& path);
// The same from an open file, from its start; its length is the stream's.
HeaderReadResult ReadFirmwareHeader(std::istream& file);

}  // namespace tavix
