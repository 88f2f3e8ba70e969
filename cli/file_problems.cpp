// SPDX-License-Identifier: MIT
#include "cli/file_problems.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "session/compose_image.h"

namespace tavix::cli {
namespace {

namespace fs = std::filesystem;

// Programs, recognised by their first bytes. (A firmware file may carry
// execute permission when it comes from a FAT medium, so the mode says
// nothing.)
std::string ProgramKind(const fs::path& path) {
  // Zero-filled, so a file that is short or cannot be opened leaves bytes that match neither
  // pattern. A file of just "#!" is still recognised, as read stores what it got before failing.
  char start[4] = {};
  std::ifstream(path, std::ios::binary).read(start, sizeof start);
  if (start[0] == '\x7F' && start[1] == 'E' && start[2] == 'L' && start[3] == 'F') return "an executable program";
  if (start[0] == '#' && start[1] == '!') return "a script";
  return {};
}

// Why the file cannot be read as firmware at all, or nothing.
std::string NotFirmwareReason(const fs::path& path, const HeaderReadResult& read) {
  // With an error code the status call reports trouble here instead of throwing.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // Asked before existence, because a failed status would otherwise be told as a missing file.
  if (error == std::errc::filename_too_long) return "file name too long";
  if (!fs::exists(status)) return "it does not exist";
  if (fs::is_directory(status)) return "it is a directory, not a file";
  if (!fs::is_regular_file(status)) return "it is not a regular file";
  if (read.status == HeaderReadStatus::CannotOpen) return "it cannot be read (permission denied?)";
  // An empty file is also too short for a header, so the plainer reason has to come first.
  if (read.fileLength == 0) return "it is empty";
  // Comes before the header length test, so a tiny script is called a script and not a file with a
  // short header.
  if (const std::string kind = ProgramKind(path); !kind.empty()) return "it is " + kind + ", not a firmware file";
  if (read.status == HeaderReadStatus::TooShort)
    return "it is " + ByteCount(read.fileLength) + " long, shorter than its " +
           std::to_string(HeaderSize(read.form)) + "-byte header";
  return {};
}

// Expects a header that was read in full, which NotFirmwareReason has settled before. It collects
// every problem instead of stopping at the first.
void AddHeaderProblems(const HeaderReadResult& read, std::vector<std::string>& reasons) {
  const FirmwareHeader& header = read.header;
  int number = 1;
  std::uint64_t announced = 0;
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    if (!version.wellFormed)
      reasons.push_back("the version of set " + std::to_string(number) + " (\"" + version.text +
                        "\") is not a version number");
    // Widened before adding: in 32 bits 4294967295 + 1 would wrap to 0 and look like a header
    // without images.
    announced += std::uint64_t{set->motherSize} + set->slaveSize;
    ++number;
  }
  if (announced == 0) reasons.push_back("its header announces no image (every size is 0)");

  if (header.form == HeaderForm::Header64) {
    const std::uint64_t needed = kHeader64Size + std::uint64_t{header.set1.motherSize} + header.set1.slaveSize;
    if (needed > read.fileLength)
      reasons.push_back("it is " + ByteCount(read.fileLength) + " long, but its header and images need " +
                        std::to_string(needed));
    // Every byte behind the header is the image the unit gets.
    const std::uint64_t image = read.fileLength > kHeader64Size ? read.fileLength - kHeader64Size : 0;
    if (image > kMaxImageSize)
      reasons.push_back("its image is " + ByteCount(image) + ", more than the " + ByteCount(kMaxImageSize) +
                        " a unit takes");
    // The checks below work on both sets, and this form has only the first.
    return;
  }
  // A unit gets one set, mother and slave image together.
  number = 1;
  // The limit holds for each set alone: two sets of 600000 bytes pass, though together they exceed
  // 1024000.
  for (const ImageSet* set : SetsOf(header)) {
    const std::uint64_t image = std::uint64_t{set->motherSize} + set->slaveSize;
    if (image > kMaxImageSize)
      reasons.push_back("the images of set " + std::to_string(number) + " are " + ByteCount(image) +
                        " together, more than the " + ByteCount(kMaxImageSize) + " a unit takes");
    ++number;
  }
  const std::pair<ImageName, std::uint32_t> images[] = {{ImageName::M1, header.set1.motherSize},
                                                        {ImageName::S1, header.set1.slaveSize},
                                                        {ImageName::M2, header.set2.motherSize},
                                                        {ImageName::S2, header.set2.slaveSize}};
  for (const auto& [image, size] : images) {
    // The end is the first byte behind the image, so an end equal to the file length still fits.
    // An image at offset 200 with 50 bytes ends at 250 and needs a file of at least 250 bytes.
    const std::uint64_t end = ImageOffset(header, image) + size;
    if (end > read.fileLength)
      reasons.push_back("image " + std::string(ImageNameText(image)) + " ends at byte " + std::to_string(end) +
                        ", past the end of the file (" + ByteCount(read.fileLength) + ")");
  }
}

}  // namespace

std::string ByteCount(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Doubling the backslash keeps the result unambiguous: a line feed becomes \x0A, while those four
// characters typed out become \\x0A. The loop variable is unsigned so that bytes from 0x80 up
// print as two hex digits.
std::string PrintableText(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      // Room for the backslash, the x, two digits and the closing NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

VersionView ViewVersion(const ImageSet& set) {
  // Works on a copy, because the cut changes its argument and the header must stay as read.
  VersionField version = set.version;
  CutVersionText(version);
  return {PrintableText(FieldText(version)), IsVersionTextWellFormed(version)};
}

// The pointers lead into `header`, which must outlive the result. The order, first set then
// second, gives the set numbers in the messages.
std::vector<const ImageSet*> SetsOf(const FirmwareHeader& header) {
  if (header.form == HeaderForm::Header64) return {&header.set1};
  return {&header.set1, &header.set2};
}

std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string joined;
  for (const std::string& reason : reasons) joined += (joined.empty() ? "" : "; ") + reason;
  return joined;
}

// Yields either one reason with notFirmware set or the list of header problems; an empty list
// means that none was found. The header result is kept in both cases.
FileProblems CheckFirmwareFile(const fs::path& path) {
  FileProblems problems;
  problems.read = ReadFirmwareHeader(path);
  if (const std::string reason = NotFirmwareReason(path, problems.read); !reason.empty()) {
    problems.reasons.push_back(reason);
    problems.notFirmware = true;
    return problems;
  }
  AddHeaderProblems(problems.read, problems.reasons);
  return problems;
}

}  // namespace tavix::cli
