// SPDX-License-Identifier: MIT
#pragma once
// What the CLI tests inside the test VM share: reading what a run left
// (its output, the images the unit received), the lines of the result, and
// the firmware file both sets of scenarios upgrade with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/firmware_builder.h"

namespace tavix::vm {

inline constexpr const char* kCompleted = "Device upgrade has been completed.";
inline constexpr const char* kBlockTimeout = "Communication error: Reset the device and try again.";
inline constexpr const char* kSuccessStatus =
    "Last Status: Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".";
inline constexpr const char* kFailureStatus =
    "Last Status: Device \"SN000123\" failed to upgrade from version \"01.02.03\" to \"01.02.04\".";

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
  const std::string text = Slurp(path);
  return {text.begin(), text.end()};
}

// Whether `text` has the line `wanted`; Wine's console ends lines with CR LF.
inline bool HasLine(const std::string& text, const std::string& wanted) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == wanted) return true;
  }
  return false;
}

// A 128-byte header file at `path` with both image sets; the default unit
// takes set 1 (`mother` and `slave` bytes), the one its version names.
inline std::filesystem::path TwoSetFirmware(const std::filesystem::path& path, std::size_t mother, std::size_t slave) {
  FirmwareFileRecipe recipe;
  recipe.image(ImageName::M1).claimedSize = mother;
  recipe.image(ImageName::S1).claimedSize = slave;
  recipe.image(ImageName::M2).claimedSize = 4000;
  recipe.image(ImageName::S2).claimedSize = 2000;
  recipe.version1 = FixedField("01.02.04");
  recipe.version2 = FixedField("01.02.04");
  EXPECT_TRUE(WriteFileBytes(path, BuildFirmwareFile(recipe)));
  return path;
}

}  // namespace tavix::vm
