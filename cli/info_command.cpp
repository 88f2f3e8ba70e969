// SPDX-License-Identifier: MIT
#include "cli/info_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/event_view.h"
#include "cli/exit_codes.h"
#include "cli/file_problems.h"
#include "cli/output_width.h"
#include "cli/unit_session.h"
#include "firmware/header_reader.h"
#include "ports/utf8_path.h"

namespace tavix::cli {
namespace {

struct InfoOptions {
  std::string file;
  bool json = false;
};

std::string AddressHex(const AppAddress& address) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", address[0], address[1], address[2], address[3]);
  return hex;
}

std::string ModeText(UpgradeMode mode) {
  return mode == UpgradeMode::None ? std::string() : std::string(1, static_cast<char>(mode));
}

constexpr ImageName kImages[] = {ImageName::M1, ImageName::S1, ImageName::M2, ImageName::S2};

nlohmann::ordered_json InfoJson(const std::string& path, const FileProblems& problems) {
  const HeaderReadResult& read = problems.read;
  const FirmwareHeader& header = read.header;
  nlohmann::ordered_json info{{"schema", kJsonSchema}, {"path", path}};
  if (read.status == HeaderReadStatus::Ok && !problems.notFirmware) {
    info["form"] = HeaderFormName(header.form);
    info["fileLength"] = read.fileLength;
    info["upgradeMode"] = ModeText(header.mode);
    info["sets"] = nlohmann::ordered_json::array();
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
      nlohmann::ordered_json offsets;
      for (const ImageName image : kImages) offsets[ImageNameText(image)] = ImageOffset(header, image);
      info["imageOffsets"] = offsets;
    }
  } else if (read.fileLength > 0) {
    info["fileLength"] = read.fileLength;
  }
  info["problems"] = problems.reasons;
  return info;
}

void PrintInfo(const std::string& path, const FileProblems& problems, std::ostream& out) {
  const HeaderReadResult& read = problems.read;
  if (read.fileLength == 0 && problems.notFirmware) return;  // nothing was read
  const FirmwareHeader& header = read.header;
  out << "File: " << path << "\n"
            << "File length: " << ByteCount(read.fileLength) << "\n";
  if (read.status != HeaderReadStatus::Ok || problems.notFirmware) return;
  const bool is128 = header.form == HeaderForm::Header128;
  out << "Header form: " << HeaderFormName(header.form) << (is128 ? " (128 bytes)" : " (64 bytes)") << "\n"
            << "Upgrade mode: "
            << (header.mode == UpgradeMode::Firmware ? "F (firmware upgrade)"
                : header.mode == UpgradeMode::Audio  ? "A (audio upgrade)"
                                                     : "none")
            << "\n";
  int number = 1;
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    out << "Set " << number++ << ":\n"
              << "  Mother size: " << ByteCount(set->motherSize) << "\n"
              << "  Slave size: " << ByteCount(set->slaveSize) << "\n"
              << "  Mother application address: " << AddressHex(set->motherAppAddress) << "\n"
              << "  Slave application address: " << AddressHex(set->slaveAppAddress) << "\n"
              << "  Tag: " << PrintableText(FieldText(TagText(set->tag))) << "\n"
              << "  Version: " << version.text << (version.wellFormed ? " (well formed)" : " (malformed)") << "\n";
  }
  if (is128) {
    out << "Image offsets:";
    for (const ImageName image : kImages) out << " " << ImageNameText(image) << " " << ImageOffset(header, image);
    out << "\n";
  } else {
    out << "Image data offset: " << kHeader64Size << "\n";
  }
}

// Everything the header says, then the reasons the checks would refuse the
// file (exit status 1).
int RunInfo(const InfoOptions& options) {
  const FileProblems problems = CheckFirmwareFile(PathFromUtf8(options.file));
  if (options.json) {
    EmitJsonLine(stdout, InfoJson(options.file, problems));
  } else {
    std::ostringstream text;
    PrintInfo(options.file, problems, text);
    std::string lines = text.str();
    if (!lines.empty()) std::cout << FitToWidth(lines.substr(0, lines.size() - 1), stdout);
    std::cout.flush();
  }
  if (problems.reasons.empty()) return kExitOk;
  PrintNote(options.file + (problems.notFirmware ? " is no firmware file: " : " would be refused: ") +
            JoinReasons(problems.reasons));
  return kExitFailure;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand("info", "Show what a firmware file's header says (no unit needed)");
  info->add_option("FILE", options->file, "Firmware file (.bin)")->required();
  info->add_flag("--json", options->json, "Print one JSON object (see docs/json.md)");
  info->callback([options, &exitCode] { exitCode = RunInfo(*options); });
}

}  // namespace tavix::cli
