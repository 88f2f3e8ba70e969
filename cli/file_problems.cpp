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
Words ProgramKind(const fs::path& path) {
  char start[4] = {};
  std::ifstream(path, std::ios::binary).read(start, sizeof start);
  if (start[0] == '\x7F' && start[1] == 'E' && start[2] == 'L' && start[3] == 'F')
    return N_("it is an executable program, not a firmware file");
  if (start[0] == '#' && start[1] == '!') return N_("it is a script, not a firmware file");
  return {};
}

// Why the file cannot be read as firmware at all, or nothing.
Words NotFirmwareReason(const fs::path& path, const HeaderReadResult& read) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error == std::errc::filename_too_long) return N_("file name too long");
  if (!fs::exists(status)) return N_("it does not exist");
  if (fs::is_directory(status)) return N_("it is a directory, not a file");
  if (!fs::is_regular_file(status)) return N_("it is not a regular file");
  if (read.status == HeaderReadStatus::CannotOpen) return N_("it cannot be read (permission denied?)");
  if (read.fileLength == 0) return N_("it is empty");
  if (Words kind = ProgramKind(path); !kind.Empty()) return kind;
  if (read.status == HeaderReadStatus::TooShort)
    return Words::Of(N_("it is %1$s long, shorter than its %2$s-byte header"),
                     {ByteCount(read.fileLength), std::to_string(HeaderSize(read.form))});
  return {};
}

void AddHeaderProblems(const HeaderReadResult& read, std::vector<Words>& reasons) {
  const FirmwareHeader& header = read.header;
  int number = 1;
  std::uint64_t announced = 0;
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    if (!version.wellFormed)
      // TRANSLATORS: the second value is the header's version text as it stands, in quotes.
      reasons.push_back(Words::Of(N_("the version of set %1$s (\"%2$s\") is not a version number"),
                                  {std::to_string(number), version.text}));
    announced += std::uint64_t{set->motherSize} + set->slaveSize;
    ++number;
  }
  if (announced == 0) reasons.push_back(N_("its header announces no image (every size is 0)"));

  if (header.form == HeaderForm::Header64) {
    const std::uint64_t needed = kHeader64Size + std::uint64_t{header.set1.motherSize} + header.set1.slaveSize;
    if (needed > read.fileLength)
      reasons.push_back(Words::Of(N_("it is %1$s long, but its header and images need %2$s"),
                                  {ByteCount(read.fileLength), std::to_string(needed)}));
    // Every byte behind the header is the image the unit gets.
    const std::uint64_t image = read.fileLength > kHeader64Size ? read.fileLength - kHeader64Size : 0;
    if (image > kMaxImageSize)
      reasons.push_back(Words::Of(N_("its image is %1$s, more than the %2$s a unit takes"),
                                  {ByteCount(image), ByteCount(kMaxImageSize)}));
    return;
  }
  // A unit gets one set, mother and slave image together.
  number = 1;
  for (const ImageSet* set : SetsOf(header)) {
    const std::uint64_t image = std::uint64_t{set->motherSize} + set->slaveSize;
    if (image > kMaxImageSize)
      reasons.push_back(Words::Of(N_("the images of set %1$s are %2$s together, more than the %3$s a unit takes"),
                                  {std::to_string(number), ByteCount(image), ByteCount(kMaxImageSize)}));
    ++number;
  }
  const std::pair<ImageName, std::uint32_t> images[] = {{ImageName::M1, header.set1.motherSize},
                                                        {ImageName::S1, header.set1.slaveSize},
                                                        {ImageName::M2, header.set2.motherSize},
                                                        {ImageName::S2, header.set2.slaveSize}};
  for (const auto& [image, size] : images) {
    const std::uint64_t end = ImageOffset(header, image) + size;
    if (end > read.fileLength)
      // TRANSLATORS: "image M2 ends at byte 900, past the end of the file (800 bytes)"; M2 is a name.
      reasons.push_back(Words::Of(N_("image %1$s ends at byte %2$s, past the end of the file (%3$s)"),
                                  {std::string(ImageNameText(image)), std::to_string(end),
                                   ByteCount(read.fileLength)}));
  }
}

}  // namespace

Words ByteCount(std::uint64_t count) {
  return Words::Count(NP_("%1$s byte", "%1$s bytes"), static_cast<unsigned long>(count), {std::to_string(count)});
}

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

// Each reason is translated whole; the list is theirs joined, which no
// catalog holds (an unknown key stays as it is).
Words JoinReasons(const std::vector<Words>& reasons) {
  Words joined;
  for (std::size_t i = 0; i < reasons.size(); ++i)
    joined.format += (i == 0 ? "%" : "; %") + std::to_string(i + 1) + "$s";
  joined.args = reasons;
  return joined;
}

FileProblems CheckFirmwareFile(const fs::path& path) {
  FileProblems problems;
  problems.read = ReadFirmwareHeader(path);
  if (Words reason = NotFirmwareReason(path, problems.read); !reason.Empty()) {
    problems.reasons.push_back(reason);
    problems.notFirmware = true;
    return problems;
  }
  AddHeaderProblems(problems.read, problems.reasons);
  return problems;
}

}  // namespace tavix::cli
