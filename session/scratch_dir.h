// SPDX-License-Identifier: MIT
#pragma once
// The private directory an upgrade run composes its image in. Each run makes
// a fresh one only this user can enter, so the scratch file never lands in
// the user's working directory (where a file of theirs may carry its name,
// or which may be read-only) and nobody else can plant a file under its
// name. One implementation per platform.
#include <filesystem>
#include <optional>

namespace tavix {

// Creates a new, empty directory with access for this user only. None when
// it cannot be made.
std::optional<std::filesystem::path> CreateScratchDirectory();

// Where CreateScratchDirectory makes it, for a message that names the
// place when it fails.
std::filesystem::path ScratchParentDirectory();

// Removes the directory and whatever the run left in it; a missing
// directory is no error.
void RemoveScratchDirectory(const std::filesystem::path& directory);

}  // namespace tavix
