// SPDX-License-Identifier: MIT
// tavix-make-firmware: writes a firmware file for tests and the demo.
//   tavix-make-firmware OUT.bin [--form 64|128] [--m1 N --s1 N --m2 N --s2 N]
//     [--m1-data N ...] [--m1-addr 08004000 ...] [--tag KV-40-01] [--tag2 ...]
//     [--version1 01.02.03 --version2 ...] [--seed N] [--fill BYTE] [--truncate N]
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

#include "sim/firmware_builder.h"

namespace {

// Refuses image data beyond this unless asked for in pieces: a claimed size
// near 4 GiB is meant to lie, not to be written.
constexpr std::size_t kMaxImageData = 64u << 20;

// Takes exactly eight hex digits and keeps them in written order, without a byte swap: "08004000"
// becomes 08 00 40 00. The check comes first because stoul alone would let signs or a 0x prefix
// through, and would throw on other text.
std::optional<tavix::AppAddress> ParseAddress(const std::string& hex) {
  if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  tavix::AppAddress address{};
  for (std::size_t i = 0; i < 4; ++i) address[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return address;
}

}  // namespace

// Returns 0 for a written file or a help request, 2 for refused arguments or an oversized image,
// and 1 when the file cannot be written. The initial values below are the defaults; run with OUT
// alone, they give 12,800 image bytes after the header.
int main(int argc, char** argv) {
  CLI::App app{"Writes a Tavix firmware file with the given header and deterministic image bytes."};
  std::string out;
  int form = 128;
  const char* names[4] = {"m1", "s1", "m2", "s2"};
  std::uint64_t claimed[4] = {4000, 2000, 4400, 2400};
  std::optional<std::size_t> data[4];
  std::string addresses[4] = {"08004000", "08008000", "08004000", "08008000"};
  std::string tag1 = "KV-40-01", tag2, version1 = "01.00.00", version2 = "02.00.00";
  std::uint32_t seed = 1;
  unsigned fill = 0;
  std::optional<std::size_t> truncate;

  app.add_option("OUT", out, "File to write")->required();
  app.add_option("--form", form, "Header form: 64 or 128")->check(CLI::IsMember({64, 128}))->capture_default_str();
  // CLI11 takes an empty string as acceptance and other text as the error to show.
  const auto hexAddress = CLI::Validator(
      [](std::string& value) { return ParseAddress(value) ? std::string() : "expected 8 hex digits"; }, "HEX8");
  // Each option is bound to its array element by reference, so parsing fills the arrays in the
  // recipe's image order: M1, S1, M2, S2.
  for (int i = 0; i < 4; ++i) {
    const std::string name = names[i];
    app.add_option("--" + name, claimed[i], "Size the header claims for " + name)->capture_default_str();
    app.add_option("--" + name + "-data", data[i], "Image bytes actually written for " + name + " (default: claimed)");
    app.add_option("--" + name + "-addr", addresses[i], "Application address of " + name + ", file order")
        ->check(hexAddress)
        ->capture_default_str();
  }
  app.add_option("--tag", tag1, "Tag of set 1 (of the file in a 64-byte header)")->capture_default_str();
  app.add_option("--tag2", tag2, "Tag of set 2 (default: as set 1)");
  app.add_option("--version1", version1, "Version text of set 1")->capture_default_str();
  app.add_option("--version2", version2, "Version text of set 2")->capture_default_str();
  app.add_option("--seed", seed, "Image i gets content seed + i")->capture_default_str();
  // The range check means the later cast to one byte loses nothing.
  app.add_option("--fill", fill, "Byte written where the header is never read")->check(CLI::Range(0, 255));
  app.add_option("--truncate", truncate, "Cut the file to this many bytes");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // A help request also arrives as a ParseError, with exit code 0. The library's various error
    // codes are folded into 2, which keeps 1 for a failed write.
    return code == 0 ? 0 : 2;
  }

  tavix::FirmwareFileRecipe recipe;
  recipe.form = form == 64 ? tavix::HeaderForm::Header64 : tavix::HeaderForm::Header128;
  for (int i = 0; i < 4; ++i) {
    tavix::FirmwareImageRecipe& image = recipe.images[i];
    image.claimedSize = claimed[i];
    // Set even when no data size was given, so the limit check below can read it directly.
    image.actualSize = data[i].value_or(claimed[i]);
    image.seed = seed + static_cast<std::uint32_t>(i);
    // The result is there to dereference: given text has passed hexAddress, and the defaults are
    // eight digits each.
    image.appAddress = *ParseAddress(addresses[i]);
    // The limit holds per image, and exactly 64 MiB still passes. It looks at the written size, so
    // --m1 4294967295 with --m1-data 100 goes through. M2 and S2 are checked even for a 64-byte
    // header, which leaves them out.
    if (*image.actualSize > kMaxImageData) {
      std::fprintf(stderr, "tavix-make-firmware: %s would write %zu bytes; give --%s-data for a smaller image\n",
                   names[i], *image.actualSize, names[i]);
      return 2;
    }
  }
  recipe.tag1 = tavix::FixedField(tag1);
  // An empty second tag falls back to the first. FixedField cuts longer text to 16 bytes without
  // an error.
  recipe.tag2 = tavix::FixedField(tag2.empty() ? tag1 : tag2);
  recipe.version1 = tavix::FixedField(version1);
  recipe.version2 = tavix::FixedField(version2);
  recipe.unreadFill = static_cast<std::uint8_t>(fill);
  recipe.truncateTo = truncate;

  const auto bytes = tavix::BuildFirmwareFile(recipe);
  if (!tavix::WriteFileBytes(out, bytes)) {
    std::fprintf(stderr, "tavix-make-firmware: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
