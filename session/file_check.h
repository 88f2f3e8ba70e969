// SPDX-License-Identifier: MIT
#pragma once
// Choosing a firmware file and checking it against the connected unit: the
// "&Browse File" handler, the automatic pick of the one "*Target Software*.bin"
// in the working directory, and the check that hands the file's facts to the
// unit, whose verdict enables or blocks "&Upgrade".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix {

class Session;

enum class CheckVariant { Automatic, Browse };
enum class PathForm { Plain, Trimmed };

void OnBrowseFile(Session& session);
void AutoCheckFile(Session& session);
// Shows selectedPath in the path box, with display line breaks.
void DisplayPath(Session& session, PathForm form);
// Checks selectedPath with the unit; leaves its outcome
// (Session::LastFileCheckOutcome), then takes a scan or Browse deferred
// during its wait.
void CheckSelectedFile(Session& session, CheckVariant variant);

// For a front end that names its file instead of asking a dialog: the unit
// judges exactly the file at `path`, as a Browse check of it would (the
// path box, the file facts in the full layout), or with Automatic as the
// automatic check would had its pick found that file (the short facts for
// an old boot loader). No dialog, no search. Does nothing unless the
// session is idle.
void CheckNamedFile(Session& session, const std::string& path, CheckVariant variant = CheckVariant::Browse);

// Full paths of the regular files in the working directory that match the
// firmware pattern "*Target Software*.bin" (case ignored), in the
// directory's order: the automatic pick takes the one file when there is
// exactly one.
std::vector<std::string> FindFirmwareFiles();

// The path box text with the display line breaks DisplayPath inserted taken
// out again.
std::string PathFromDisplay(const std::string& shown);

}  // namespace tavix
