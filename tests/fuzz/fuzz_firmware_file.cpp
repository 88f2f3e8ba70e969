// Fuzzes the firmware header rules and the header reader with whole files:
// the reader takes the file from disk (an in-memory file here), the parsed
// header feeds every rule the checks and the run apply to it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "firmware/firmware_header.h"
#include "firmware/header_reader.h"

namespace {

using namespace tavix;

void ApplyRules(const FirmwareHeader& header) {
  for (const ImageSet* set : {&header.set1, &header.set2}) {
    (void)ByteCount(set->motherSizeKept);
    (void)ByteCount(set->slaveSizeKept);
    (void)TagText(set->tag);
    (void)ModeFromTag(set->tag);
    (void)FieldText(set->tag);
    VersionField version = set->version;
    (void)IsVersionTextWellFormed(version);
    CutVersionText(version);
    (void)FieldText(version);
  }
  for (ImageName image : {ImageName::M1, ImageName::S1, ImageName::M2, ImageName::S2}) {
    (void)ImageOffset(header, image);
    (void)ImageNameText(image);
  }
  (void)HeaderFormName(header.form);
}

// One in-memory file for the whole run, rewritten for every input.
int FuzzFile() {
  static const int fd = memfd_create("firmware", 0);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size >= kHeader64Size) ApplyRules(ParseHeader64(std::span(data, kHeader64Size).first<kHeader64Size>()));
  if (size >= kHeader128Size) ApplyRules(ParseHeader128(std::span(data, kHeader128Size).first<kHeader128Size>()));

  const int fd = FuzzFile();
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const HeaderReadResult read = ReadFirmwareHeader("/proc/self/fd/" + std::to_string(fd));
  (void)read.RawHeader();
  if (read.status == HeaderReadStatus::Ok) ApplyRules(read.header);
  return 0;
}
