#include "cli/info_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "firmware/header_reader.h"

namespace tavix::cli {
namespace {

struct InfoOptions {
  std::string file;
  bool json = false;
};

// Header texts are 8-bit bytes of no stated encoding: printable ASCII stays,
// anything else is shown as \xHH so that terminals and JSON get clean text.
std::string PrintableText(const std::string& bytes) {
  std::string text;
  for (const unsigned char c : bytes) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

std::string AddressHex(const AppAddress& address) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", address[0], address[1], address[2], address[3]);
  return hex;
}

std::string ModeText(UpgradeMode mode) {
  return mode == UpgradeMode::None ? std::string() : std::string(1, static_cast<char>(mode));
}

// A set's version as the checks see it: after the cut rule.
struct VersionView {
  std::string text;
  bool wellFormed;
};

VersionView ViewVersion(const ImageSet& set) {
  VersionField version = set.version;
  CutVersionText(version);
  return {PrintableText(FieldText(version)), IsVersionTextWellFormed(version)};
}

std::vector<const ImageSet*> SetsOf(const FirmwareHeader& header) {
  if (header.form == HeaderForm::Header64) return {&header.set1};
  return {&header.set1, &header.set2};
}

constexpr ImageName kImages[] = {ImageName::M1, ImageName::S1, ImageName::M2, ImageName::S2};

nlohmann::json InfoJson(const HeaderReadResult& read) {
  const FirmwareHeader& header = read.header;
  nlohmann::json info;
  info["form"] = HeaderFormName(header.form);
  info["fileLength"] = read.fileLength;
  info["upgradeMode"] = ModeText(header.mode);
  info["sets"] = nlohmann::json::array();
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    info["sets"].push_back({
        {"motherSize", set->motherSize},
        {"slaveSize", set->slaveSize},
        {"motherAppAddress", AddressHex(set->motherAppAddress)},
        {"slaveAppAddress", AddressHex(set->slaveAppAddress)},
        {"tagText", PrintableText(FieldText(TagText(set->tag)))},
        {"versionText", version.text},
        {"versionWellFormed", version.wellFormed},
    });
  }
  if (header.form == HeaderForm::Header128) {
    nlohmann::json offsets;
    for (const ImageName image : kImages) offsets[ImageNameText(image)] = ImageOffset(header, image);
    info["imageOffsets"] = offsets;
  }
  return info;
}

void PrintInfo(const std::string& path, const HeaderReadResult& read) {
  const FirmwareHeader& header = read.header;
  const bool is128 = header.form == HeaderForm::Header128;
  std::cout << "File: " << path << "\n"
            << "File length: " << read.fileLength << " bytes\n"
            << "Header form: " << HeaderFormName(header.form) << (is128 ? " (128 bytes)" : " (64 bytes)") << "\n"
            << "Upgrade mode: "
            << (header.mode == UpgradeMode::Firmware ? "F (firmware upgrade)"
                : header.mode == UpgradeMode::Audio  ? "A (audio upgrade)"
                                                     : "none")
            << "\n";
  int number = 1;
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    std::cout << "Set " << number++ << ":\n"
              << "  Mother size: " << set->motherSize << " bytes\n"
              << "  Slave size: " << set->slaveSize << " bytes\n"
              << "  Mother application address: " << AddressHex(set->motherAppAddress) << "\n"
              << "  Slave application address: " << AddressHex(set->slaveAppAddress) << "\n"
              << "  Tag: " << PrintableText(FieldText(TagText(set->tag))) << "\n"
              << "  Version: " << version.text << (version.wellFormed ? " (well formed)" : " (malformed)") << "\n";
  }
  if (is128) {
    std::cout << "Image offsets:";
    for (const ImageName image : kImages) std::cout << " " << ImageNameText(image) << " " << ImageOffset(header, image);
    std::cout << "\n";
  } else {
    std::cout << "Image data offset: " << kHeader64Size << "\n";
  }
}

int RunInfo(const InfoOptions& options) {
  const HeaderReadResult read = ReadFirmwareHeader(options.file);
  switch (read.status) {
    case HeaderReadStatus::CannotOpen:
      std::cerr << "tavix-upgrade-cli: cannot open firmware file " << options.file << "\n";
      return kExitFailure;
    case HeaderReadStatus::TooShort:
      std::cerr << "tavix-upgrade-cli: " << options.file << " is " << read.fileLength
                << " bytes long, shorter than its " << HeaderSize(read.form) << "-byte header\n";
      return kExitFailure;
    case HeaderReadStatus::Ok:
      break;
  }
  if (options.json) {
    std::cout << InfoJson(read).dump(2) << "\n";
  } else {
    PrintInfo(options.file, read);
  }
  return kExitOk;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Show what a firmware file's header says (no unit needed)");
  info->add_option("FILE", options->file, "Firmware file (.bin)")->required();
  info->add_flag("--json", options->json, "Print one JSON object");
  info->callback([options, &exitCode] { exitCode = RunInfo(*options); });
}

}  // namespace tavix::cli
