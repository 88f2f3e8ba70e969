// SPDX-License-Identifier: MIT
#pragma once
// The images a unit takes from a firmware file. Its motherType chooses the
// set the mother image comes from, and with it the mother's address, the
// tag and the version the unit is told; its slaveType chooses the set of
// the slave image. A 64-byte header has one set, which serves every unit.
// The file check, the upgrade run and the image composition all choose
// here, so the version shown is the version sent.
#include <cstdint>

#include "firmware/firmware_header.h"
#include "protocol/requests.h"

namespace tavix {

struct ImageChoice {
  // None when the type is neither 1 nor 2 (a 128-byte header only).
  const ImageSet* mother = nullptr;
  const ImageSet* slave = nullptr;
  // Where the chosen images start in the file; a 64-byte header's slave
  // image follows its mother image.
  std::uint64_t motherAt = 0;
  std::uint64_t slaveAt = 0;

  bool Whole() const { return mother != nullptr && slave != nullptr; }
  std::uint32_t MotherSize() const { return mother ? mother->motherSize : 0; }
  std::uint32_t SlaveSize() const { return slave ? slave->slaveSize : 0; }
};

// `header` must outlive the choice.
ImageChoice ChooseImages(const FirmwareHeader& header, int motherType, int slaveType);

// Both chosen images lie inside a file of `fileLength` bytes.
bool ChosenImagesPresent(const ImageChoice& choice, std::uint64_t fileLength);

// The full file facts of CMD_VALIDATE_FILE for the chosen images: the
// mother image's size and address with `tag` and `version` (the blocks the
// caller tells the unit), the slave image's size and address. A side the
// unit's type chose no image for is left out, so its bytes keep what the
// previous request left.
ValidateFileFields FileFactsOf(const ImageChoice& choice, const TagField& tag, const VersionField& version);

// The short file facts (set 1's sizes, tag and version, for a unit with the
// old boot loader) tell the unit of the very images it would be sent: a
// 64-byte header's one set, or set 1 of a 128-byte header for a unit whose
// two types both take set 1.
bool ShortFactsDescribeImages(const FirmwareHeader& header, int motherType, int slaveType);

// The sizes the unit would be told for the chosen images (64 bits) mean
// the same as the byte counts the images are cut by (their low 32 bits).
bool ChosenSizesFit(const ImageChoice& choice);

}  // namespace tavix
