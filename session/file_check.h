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

enum class CheckVariant { Automatic, Browse };
enum class PathForm { Plain, Trimmed };

void OnBrowseFile(Session& session);
void AutoCheckFile(Session& session);
// Shows selectedPath in the path box, with display line breaks.
void DisplayPath(const Session& session, PathForm form);
void CheckSelectedFile(Session& session, CheckVariant variant);

// The path box text with the display line breaks DisplayPath inserted taken
// out again.
std::string PathFromDisplay(const std::string& shown);

}  // namespace tavix
