// SPDX-License-Identifier: MIT
#pragma once
// The scratch file of an upgrade run. Created without following a symbolic
// link planted under its name, so a run never writes through one into
// another file; read back the same way. Plain POSIX descriptors rather than
// file streams, which cannot refuse a link.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>

namespace tavix {

// Creates or empties the file and writes the parts one after the other.
// False when it cannot be created (a link or anything but a regular file in
// its place, no write access) or not every byte was written.
bool WriteScratchFile(const std::filesystem::path& path,
                      std::initializer_list<std::span<const std::uint8_t>> parts);

// Reads exactly into.size() bytes from the start of the file. False when it
// cannot be opened or holds fewer bytes.
bool ReadScratchFile(const std::filesystem::path& path, std::span<std::uint8_t> into);

// Deletes the file (a link itself, never what it points to); a missing file
// is no error.
void DeleteScratchFile(const std::filesystem::path& path);

}  // namespace tavix
