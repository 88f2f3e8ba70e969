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

// CLI11 fills both fields while it parses, through references taken in RegisterInfoCommand, so the
// object must stay at one address until the callback has run.
struct InfoOptions {
  std::string file;
  bool json = false;
};

// The four bytes are printed in index order with no swap, two upper-case digits each: 08, 00, 40,
// 00 gives "08004000". Eight digits and the terminating null fill the nine characters exactly.
std::string AddressHex(const AppAddress& address) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", address[0], address[1], address[2], address[3]);
  return hex;
}

// The enumerator's value is itself the character shown, so a mode becomes a one-letter string;
// None becomes an empty string, which keeps the JSON key present.
std::string ModeText(UpgradeMode mode) {
  return mode == UpgradeMode::None ? std::string() : std::string(1, static_cast<char>(mode));
}

// The order in which both the JSON object and the text line list the image offsets.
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
  // English under every locale, as all of --json.
  std::vector<std::string> reasons;
  for (const Words& reason : problems.reasons) reasons.push_back(English(reason));
  info["problems"] = reasons;
  return info;
}

// One "label: value" line a translation may order as its language needs.
void Put(std::ostream& out, const Catalog& catalog, const char* line, std::vector<Words> values) {
  out << Say(Words::Of(line, std::move(values)), catalog) << "\n";
}

void PrintInfo(const std::string& path, const FileProblems& problems, const Catalog& catalog, std::ostream& out) {
  const HeaderReadResult& read = problems.read;
  if (read.fileLength == 0 && problems.notFirmware) return;  // nothing was read
  const FirmwareHeader& header = read.header;
  Put(out, catalog, N_("File: %1$s"), {path});
  Put(out, catalog, N_("File length: %1$s"), {ByteCount(read.fileLength)});
  if (read.status != HeaderReadStatus::Ok || problems.notFirmware) return;
  const bool is128 = header.form == HeaderForm::Header128;
  // TRANSLATORS: "Header form: Header128 (128 bytes)"; the form's name stays.
  Put(out, catalog, is128 ? N_("Header form: %1$s (128 bytes)") : N_("Header form: %1$s (64 bytes)"),
      {HeaderFormName(header.form)});
  // TRANSLATORS: the letters F and A are what the header holds; they stay.
  Put(out, catalog, N_("Upgrade mode: %1$s"),
      {header.mode == UpgradeMode::Firmware ? Words(N_("F (firmware upgrade)"))
       : header.mode == UpgradeMode::Audio  ? Words(N_("A (audio upgrade)"))
                                            : Words(N_("none"))});
  int number = 1;
  for (const ImageSet* set : SetsOf(header)) {
    const VersionView version = ViewVersion(*set);
    Put(out, catalog, N_("Set %1$s:"), {std::to_string(number++)});
    out << "  ";
    Put(out, catalog, N_("Mother size: %1$s"), {ByteCount(set->motherSize)});
    out << "  ";
    Put(out, catalog, N_("Slave size: %1$s"), {ByteCount(set->slaveSize)});
    out << "  ";
    Put(out, catalog, N_("Mother application address: %1$s"), {AddressHex(set->motherAppAddress)});
    out << "  ";
    Put(out, catalog, N_("Slave application address: %1$s"), {AddressHex(set->slaveAppAddress)});
    out << "  ";
    Put(out, catalog, N_("Tag: %1$s"), {PrintableText(FieldText(TagText(set->tag)))});
    out << "  ";
    Put(out, catalog, version.wellFormed ? N_("Version: %1$s (well formed)") : N_("Version: %1$s (malformed)"),
        {version.text});
  }
  if (is128) {
    // The image names and offsets are the same in every language.
    std::string offsets;
    for (const ImageName image : kImages)
      offsets += " " + std::string(ImageNameText(image)) + " " + std::to_string(ImageOffset(header, image));
    // TRANSLATORS: "Image offsets: M1 128 S1 640 M2 1152 S2 1664"; the value begins with its blank.
    Put(out, catalog, N_("Image offsets:%1$s"), {offsets});
  } else {
    Put(out, catalog, N_("Image data offset: %1$s"), {std::to_string(kHeader64Size)});
  }
}

// Everything the header says, then the reasons the checks would refuse the
// file (exit status 1).
int RunInfo(const InfoOptions& options, const Catalog& catalog) {
  const FileProblems problems = CheckFirmwareFile(PathFromUtf8(options.file));
  if (options.json) {
    EmitJsonLine(stdout, InfoJson(options.file, problems));
  } else {
    std::ostringstream text;
    PrintInfo(options.file, problems, catalog, text);
    std::string lines = text.str();
    if (!lines.empty()) std::cout << FitToWidth(lines.substr(0, lines.size() - 1), stdout);
    std::cout.flush();
  }
  if (problems.reasons.empty()) return kExitOk;
  PrintNote(catalog, Words::Of(problems.notFirmware ? N_("%1$s is no firmware file: %2$s")
                                                    : N_("%1$s would be refused: %2$s"),
                               {options.file, JoinReasons(problems.reasons)}));
  return kExitFailure;
}

}  // namespace

void RegisterInfoCommand(CLI::App& app, int& exitCode, const Catalog& catalog) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info =
      app.add_subcommand("info", Say(N_("Show what a firmware file's header says (no unit needed)"), catalog));
  info->add_option("FILE", options->file, Say(N_("Firmware file (.bin)"), catalog))->required();
  info->add_flag("--json", options->json, Say(N_("Print one JSON object (see docs/json.md)"), catalog));
  info->callback([options, &exitCode, &catalog] { exitCode = RunInfo(*options, catalog); });
}

}  // namespace tavix::cli
