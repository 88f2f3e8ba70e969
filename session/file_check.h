// SPDX-License-Identifier: MIT
#pragma once
// Choosing a firmware file and checking it against the connected unit: the
// "&Browse File" handler, the automatic pick of the one "*Target Software*.bin"
// in the working directory, and the check that hands the file's facts to the
// unit, whose verdict enables or blocks "&Upgrade".
#include <array>
#include <cstdint>
#include <string>

namespace tavix {

class Session;

// The file the Upgrade action opens.
extern std::string selectedPath;
// The last file picked with Browse; once set, the automatic check re-checks
// it instead of searching.
extern std::string lastCheckedPath;
// The file's version text (16 bytes, zero-padded), quoted in the result
// sentence.
extern std::array<std::uint8_t, 16> fileVersionText;
// The version buffers of the two mother types (side 1, side 2), as the last
// check left them; the Upgrade action reads its version copies into them.
extern std::array<std::uint8_t, 16> side1Version;
extern std::array<std::uint8_t, 16> side2Version;
// Set while a file check's answer still matters; a nested check that timed
// out clears it.
extern bool fileCheckActive;

enum class CheckVariant { Automatic, Browse };
enum class PathForm { Plain, Trimmed };

void OnBrowseFile(Session& session);
void AutoCheckFile(Session& session);
// Shows selectedPath in the path box, with display line breaks.
void DisplayPath(PathForm form);
void CheckSelectedFile(Session& session, CheckVariant variant);

// The path box text with the display line breaks DisplayPath inserted taken
// out again.
std::string PathFromDisplay(const std::string& shown);

}  // namespace tavix
