// SPDX-License-Identifier: MIT
#include "firmware/header_reader.h"

#include <fstream>
#include <system_error>

namespace tavix {
namespace {

// Reads up to `count` bytes into result.raw behind what is there already;
// returns false when the file ended first.
bool ReadMore(std::istream& file, HeaderReadResult& result, std::size_t count) {
  file.read(reinterpret_cast<char*>(result.raw.data() + result.rawSize), static_cast<std::streamsize>(count));
  result.rawSize += static_cast<std::size_t>(file.gcount());
  return file.gcount() == static_cast<std::streamsize>(count);
}

}  // namespace

HeaderReadResult ReadFirmwareHeader(const std::filesystem::path& path) {
  std::error_code error;
  // A directory opens as a stream on Linux but has no bytes to give.
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return {};
  return ReadFirmwareHeader(file);
}

HeaderReadResult ReadFirmwareHeader(std::istream& file) {
  HeaderReadResult result;
  file.clear();
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  file.seekg(0);
  if (!file || length < 0) return result;
  result.fileLength = static_cast<std::uint64_t>(length);

  result.status = HeaderReadStatus::TooShort;
  const bool got64 = ReadMore(file, result, kHeader64Size);
  if (result.rawSize > 0) result.form = DetectForm(result.raw[0]);
  if (!got64) return result;

  if (result.form == HeaderForm::Header128) {
    // The 64 bytes already read are the first half of the 128-byte header.
    if (!ReadMore(file, result, kHeader128Size - kHeader64Size)) return result;
    result.header = ParseHeader128(std::span<const std::uint8_t, kHeader128Size>(result.raw));
  } else {
    result.header = ParseHeader64(std::span(result.raw).first<kHeader64Size>());
  }
  result.status = HeaderReadStatus::Ok;
  return result;
}

}  // namespace tavix
