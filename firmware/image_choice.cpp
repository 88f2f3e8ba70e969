// SPDX-License-Identifier: MIT
#include "firmware/image_choice.h"

namespace tavix {
namespace {

// Turns a parsed header and the unit's two types into pointers into that header plus file offsets;
// the two checks then work on that choice alone. A type other than 1 or 2 gives a null set, which
// both checks tolerate, so only Whole() tells that a set is missing.
const ImageSet* SetOfType(const FirmwareHeader& header, int type) {
  if (type == 1) return &header.set1;
  if (type == 2) return &header.set2;
  return nullptr;
}

}  // namespace

ImageChoice ChooseImages(const FirmwareHeader& header, int motherType, int slaveType) {
  ImageChoice choice;
  if (header.form == HeaderForm::Header64) {
    choice.mother = choice.slave = &header.set1;
    choice.motherAt = kHeader64Size;
    // Widened before adding: a mother size of 0xFFFFFFFF gives 0x10000003F, where 32 bits would
    // wrap to 63.
    choice.slaveAt = kHeader64Size + std::uint64_t{header.set1.motherSize};
    return choice;
  }
  choice.mother = SetOfType(header, motherType);
  choice.slave = SetOfType(header, slaveType);
  // Every type but 2 gets the first set's offset, even when the set pointer is null.
  choice.motherAt = ImageOffset(header, motherType == 2 ? ImageName::M2 : ImageName::M1);
  choice.slaveAt = ImageOffset(header, slaveType == 2 ? ImageName::S2 : ImageName::S1);
  return choice;
}

bool ChosenImagesPresent(const ImageChoice& choice, std::uint64_t fileLength) {
  // An image may end exactly at the file's end: with a 64-byte header, mother 1000 and slave 500
  // need 1564 bytes.
  return choice.motherAt + choice.MotherSize() <= fileLength && choice.slaveAt + choice.SlaveSize() <= fileLength;
}

ValidateFileFields FileFactsOf(const ImageChoice& choice, const TagField& tag, const VersionField& version) {
  ValidateFileFields fields;
  if (choice.mother) {
    fields.motherSize = choice.mother->motherSizeKept;
    fields.motherAppAddress = choice.mother->motherAppAddress;
    fields.authTag = tag;
    fields.versionText = version;
  }
  if (choice.slave) {
    fields.slaveSize = choice.slave->slaveSizeKept;
    fields.slaveAppAddress = choice.slave->slaveAppAddress;
  }
  return fields;
}

bool ShortFactsDescribeImages(const FirmwareHeader& header, int motherType, int slaveType) {
  return header.form == HeaderForm::Header64 || (motherType == 1 && slaveType == 1);
}

bool ChosenSizesFit(const ImageChoice& choice) {
  return (!choice.mother || FitsByteCount(choice.mother->motherSizeKept)) &&
         (!choice.slave || FitsByteCount(choice.slave->slaveSizeKept));
}

}  // namespace tavix
