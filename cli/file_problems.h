// SPDX-License-Identifier: MIT
#pragma once
// What the command line can tell about a firmware file without a unit:
// whether it can be firmware at all (not a directory, an empty file or a
// program) and what in its header the file checks would refuse.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "firmware/header_reader.h"

namespace tavix::cli {

struct FileProblems {
  HeaderReadResult read;
  // Each problem in a few words, e.g. "it is a directory"; empty when the
  // checks would take the file.
  std::vector<Words> reasons;
  // It cannot be firmware at all (missing, a directory, empty, a program,
  // shorter than a header): no unit needs to see it.
  bool notFirmware = false;
};

FileProblems CheckFirmwareFile(const std::filesystem::path& path);

// A set's version as the checks see it: after the cut rule, printable.
struct VersionView {
  std::string text;
  bool wellFormed;
};
VersionView ViewVersion(const ImageSet& set);

// The sets the header has: one for a 64-byte header, two for a 128-byte one.
std::vector<const ImageSet*> SetsOf(const FirmwareHeader& header);

// Header bytes of no stated encoding: printable ASCII stays, anything else
// is shown as \xHH.
std::string PrintableText(const std::string& bytes);

// "1 byte", "1024 bytes"
Words ByteCount(std::uint64_t count);

// "a; b; c"
Words JoinReasons(const std::vector<Words>& reasons);

}  // namespace tavix::cli
