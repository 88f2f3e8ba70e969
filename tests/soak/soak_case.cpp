// SPDX-License-Identifier: MIT
#include "soak_case.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "firmware/firmware_header.h"
#include "session/image_transfer.h"
#include "sim/firmware_builder.h"

namespace tavix::soak {
namespace {

using json = nlohmann::json;

// Draws random soak cases, stores and reloads them, and works out which image bytes a given unit
// should end up with. The flags from ProbeProfileFeatures go into DrawCase, which builds a
// firmware file and a one-unit JSON profile. Each random choice comes from the caller's generator,
// so adding, dropping or reordering a draw changes the case that a seed stands for. WriteCase and
// ReadCase move a case to and from disk. MotherTypeOf and SlaveTypeOf turn a unit's boot versions
// into the variants that ImagesFor uses to select images.
constexpr std::uint64_t kLargestImages = 1'024'000;
constexpr std::uint64_t kBlockBytes = 1008;

// The list must not be empty, since its size is the divisor. The result refers into the list, so a
// temporary list has to be used up within the same full expression.
template <typename T>
const T& Pick(std::mt19937_64& random, const std::vector<T>& choices) {
  return choices[random() % choices.size()];
}

bool Chance(std::mt19937_64& random, int percent) { return static_cast<int>(random() % 100) < percent; }

// Both ends are included: 1 and 3 give 1, 2 or 3. `low` must not exceed `high`, or the unsigned
// subtraction wraps.
std::uint64_t Between(std::mt19937_64& random, std::uint64_t low, std::uint64_t high) {
  return low + random() % (high - low + 1);
}

// An image size from 0 to the whole budget: empty, small, around a block
// boundary (a multiple of 1008, one less, one more), anywhere, or all of it.
std::uint64_t DrawSize(std::mt19937_64& random, std::uint64_t budget) {
  std::uint64_t size = 0;
  switch (random() % 5) {
    case 0: size = 0; break;
    case 1: size = Between(random, 1, 3 * kBlockBytes); break;
    // With a budget of 1,024,000 the multiplier runs from 1 to 1016, and 1016 blocks make
    // 1,024,128 bytes, which the final clamp cuts back to the budget. The clamp also turns every
    // choice into 0 when the budget is 0.
    case 2: size = Between(random, 1, budget / kBlockBytes + 1) * kBlockBytes - 1 + random() % 3; break;
    case 3: size = Between(random, 0, budget); break;
    default: size = budget; break;
  }
  return std::min(size, budget);
}

// A mother and a slave image that fit in the images' budget together.
void DrawPair(std::mt19937_64& random, FirmwareImageRecipe& mother, FirmwareImageRecipe& slave) {
  mother.claimedSize = DrawSize(random, kLargestImages);
  // The slave image gets only what the mother image left over, so the sum stays within the budget.
  // The swap then lets either image be the one that was drawn first.
  slave.claimedSize = DrawSize(random, kLargestImages - mother.claimedSize);
  if (Chance(random, 50)) std::swap(mother.claimedSize, slave.claimedSize);
}

VersionField DrawVersion(std::mt19937_64& random) {
  if (Chance(random, 10)) return FixedField(Pick<std::string>(random, {"1.2.3", "0102.03", "", "01.02-03"}));
  const auto digits = [&] { return std::to_string(random() % 10) + std::to_string(random() % 10); };
  return FixedField(digits() + "." + digits() + "." + digits());
}

// A little over half of the cases get no fault. Otherwise one to three rules are drawn
// independently, so two may name the same block. Positions run from 0 to `blocks + 1` inclusive.
json DrawBlockFaults(std::mt19937_64& random, std::uint64_t blocks, const ProfileFeatures& features) {
  std::vector<std::string> faults = {"fail", "resend", "silent", "unplug"};
  if (features.resendForever) faults.push_back("resend-forever");
  json rules = json::array();
  const int count = Chance(random, 55) ? 0 : static_cast<int>(Between(random, 1, 3));
  for (int i = 0; i < count; ++i)
    rules.push_back({{"at", Between(random, 0, blocks + 1)}, {"do", Pick(random, faults)}});
  return rules;
}

// Gives "accept" 70% of the time, "reject" and "silent" 7.5% each, and a raw number from 0 to 255
// for the remaining 15%.
json DrawVerdict(std::mt19937_64& random) {
  if (Chance(random, 70)) return "accept";
  switch (random() % 4) {
    case 0: return "reject";
    case 1: return "silent";
    default: return random() % 256;
  }
}

json DrawValidate(std::mt19937_64& random, const ProfileFeatures& features) {
  // Without list support the chance is not drawn at all, so one seed can give different cases to
  // builds whose features differ.
  if (!features.answerLists || Chance(random, 70)) return DrawVerdict(random);
  json answers = json::array();
  for (int i = 0, n = static_cast<int>(Between(random, 1, 3)); i < n; ++i) answers.push_back(DrawVerdict(random));
  return answers;
}

}  // namespace

// Parses a minimal profile for each feature; a refused profile leaves that feature off, which
// keeps DrawCase from writing profiles the parser would reject.
ProfileFeatures ProbeProfileFeatures() {
  ProfileFeatures features;
  features.resendForever =
      ParseSimProfile(R"({"units":[{"blocks":[{"at":0,"do":"resend-forever"}]}]})").profile.has_value();
  features.answerLists = ParseSimProfile(R"({"units":[{"validate":["accept","reject"]}]})").profile.has_value();
  return features;
}

SoakCase DrawCase(std::mt19937_64& random, const ProfileFeatures& features) {
  FirmwareFileRecipe recipe;
  recipe.form = Chance(random, 50) ? HeaderForm::Header128 : HeaderForm::Header64;
  DrawPair(random, recipe.images[0], recipe.images[1]);
  DrawPair(random, recipe.images[2], recipe.images[3]);
  for (std::size_t i = 0; i < 4; ++i) {
    recipe.images[i].seed = static_cast<std::uint32_t>(random());
    // The third address byte runs from 0x40 to 0x43, so no two images share an address.
    recipe.images[i].appAddress = {0x08, 0x00, static_cast<std::uint8_t>(0x40 + i), 0x00};
  }
  // The repeated entries are weights: the first tag comes up in four of six picks.
  const std::vector<std::string> tags = {"KV-40-01", "KV-40-01", "KV-40-01", "KV-40-01", "KV40AU01", "KV-41-07"};
  recipe.tag1 = FixedField(Pick(random, tags));
  recipe.tag2 = Chance(random, 80) ? recipe.tag1 : FixedField(Pick(random, tags));
  recipe.version1 = DrawVersion(random);
  recipe.version2 = DrawVersion(random);

  // A braced list is evaluated in written order, so moving an entry changes what a seed produces.
  // In the nested choices the second chance applies only to what the first left: 10%, then 45%
  // each.
  json unit = {
      // Variant 1 or 2 (fifth character 0 or 1), now and then one the
      // identification cannot tell.
      {"motherBootVersion", Chance(random, 10) ? "A0.00.05" : Chance(random, 50) ? "B0.00.05" : "B0.10.05"},
      {"slaveBootVersion", Chance(random, 10) ? "00.0x.07" : Chance(random, 50) ? "00.00.07" : "00.10.07"},
      {"longVersions", Chance(random, 25)},
      {"hardwareTag", Chance(random, 95) ? "V01" : "V02"},
      {"outputReportLength", Chance(random, 85) ? 1024 : Pick(random, std::vector<int>{64, 1023, 1025, 2048})},
      {"validate", DrawValidate(random, features)},
      {"identify", Chance(random, 97) ? "answer" : "silent"},
      {"readVersions", Chance(random, 90) ? "answer" : "silent"},
      {"start", Chance(random, 96) ? "ready" : "silent"},
  };
  // Faults at blocks from the first to a little past the larger set's
  // last, so that some fall inside the transfer and some after it.
  const auto& chosen = recipe.images;
  // A unit can take its mother image from one set and its slave image from the other, so each
  // maximum is taken separately. With 5000 and 3000 bytes, 8000 / 1008 + 2 is 9 and faults land on
  // blocks 0 to 10, while the transfer needs 8 blocks, 0 to 7.
  const std::uint64_t mother = std::max(chosen[0].claimedSize, chosen[2].claimedSize);
  const std::uint64_t slave = std::max(chosen[1].claimedSize, chosen[3].claimedSize);
  unit["blocks"] = DrawBlockFaults(random, (mother + slave) / kBlockBytes + 2, features);
  const json profile = {{"units", json::array({unit})}, {"waitScale", 0.01}};
  return {BuildFirmwareFile(recipe), profile.dump(1)};
}

bool WriteCase(const SoakCase& soakCase, const std::filesystem::path& dir) {
  std::error_code error;
  // The error is not checked here: without the directory neither file can be opened, and the
  // function returns false.
  std::filesystem::create_directories(dir, error);
  std::ofstream profile(dir / "profile.json");
  profile << soakCase.profileJson << '\n';
  // The explicit flush brings a late write error into the stream's state while it can still be
  // returned; the destructor would drop it.
  return WriteFileBytes(dir / "firmware.bin", soakCase.file) && static_cast<bool>(profile.flush());
}

std::optional<SoakCase> ReadCase(const std::filesystem::path& dir) {
  std::ifstream file(dir / "firmware.bin", std::ios::binary);
  std::ifstream profile(dir / "profile.json");
  if (!file || !profile) return std::nullopt;
  SoakCase soakCase;
  soakCase.file.assign(std::istreambuf_iterator<char>(file), {});
  soakCase.profileJson.assign(std::istreambuf_iterator<char>(profile), {});
  return soakCase;
}

std::optional<UnitImages> ImagesFor(const Bytes& file, int motherType, int slaveType) {
  const auto slice = [&file](std::uint64_t offset, std::uint32_t size) -> std::optional<Bytes> {
    // The offset is tested first so that the subtraction cannot wrap. In a 100-byte file, 20 bytes
    // at offset 90 are refused because only 10 remain. A size of 0 gives an empty image, even at
    // the very end of the file.
    if (offset > file.size() || size > file.size() - offset) return std::nullopt;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + size));
  };
  if (file.empty()) return std::nullopt;
  FirmwareHeader header;
  if (DetectForm(file[0]) == HeaderForm::Header128) {
    // The length must be checked before `first` takes a fixed-size span, which has undefined
    // behaviour on a shorter file.
    if (file.size() < kHeader128Size) return std::nullopt;
    header = ParseHeader128(std::span(file).first<kHeader128Size>());
  } else {
    if (file.size() < kHeader64Size) return std::nullopt;
    header = ParseHeader64(std::span(file).first<kHeader64Size>());
  }
  const bool form128 = header.form == HeaderForm::Header128;
  // Each image is chosen by its own variant, so mother 1 with slave 2 gives M1 and S2. Any value
  // other than 2 selects the first set, and a 64-byte header ignores both variants.
  const ImageName motherName = form128 && motherType == 2 ? ImageName::M2 : ImageName::M1;
  const ImageName slaveName = form128 && slaveType == 2 ? ImageName::S2 : ImageName::S1;
  const ImageSet& motherSet = motherName == ImageName::M2 ? header.set2 : header.set1;
  const ImageSet& slaveSet = slaveName == ImageName::S2 ? header.set2 : header.set1;
  // A 64-byte header keeps its slave image right after the mother image.
  const std::uint64_t slaveOffset = form128 ? ImageOffset(header, slaveName)
                                            : kHeader64Size + std::uint64_t{motherSet.motherSize};
  auto mother = slice(ImageOffset(header, motherName), motherSet.motherSize);
  auto slave = slice(slaveOffset, slaveSet.slaveSize);
  // One image out of range discards both, so a caller never gets half a pair.
  if (!mother || !slave) return std::nullopt;
  return UnitImages{std::move(*mother), std::move(*slave)};
}

int MotherTypeOf(const SimUnitProfile& unit) {
  const std::string& version = unit.motherBootVersion;
  if (version.empty() || version[0] != 'B') return 0;
  // After a leading 'B', anything but '0' in the fifth place counts as variant 2, including a
  // string too short to have one.
  return version.size() > 4 && version[4] == '0' ? 1 : 2;
}

int SlaveTypeOf(const SimUnitProfile& unit) {
  const std::string& version = unit.slaveBootVersion;
  if (version.size() <= 4) return 0;
  // Stricter than the mother's rule: only '0' and '1' are recognised, so "00.0x.07" gives 0.
  return version[4] == '0' ? 1 : version[4] == '1' ? 2 : 0;
}

}  // namespace tavix::soak
