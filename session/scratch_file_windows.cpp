// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "session/scratch_file.h"

namespace tavix {
namespace {

// What may stand in the scratch file's place: a plain file on a disk. A
// reparse point (symbolic link, junction, mount point), a directory, a pipe
// or a device is refused.
bool IsPlainDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Opens the file itself, never what a link in its place points to, and keeps
// the handle only for a plain file.
HANDLE OpenPlain(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  if (!IsPlainDiskFile(file)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

bool WriteScratchFile(const std::filesystem::path& path,
                      std::initializer_list<std::span<const std::uint8_t>> parts) {
  // Check what is there before the open empties it: a link, a directory or
  // a device in the file's place is refused untouched.
  const DWORD existing = GetFileAttributesW(path.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return false;
  const HANDLE file = OpenPlain(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  for (auto part : parts) {
    while (written && !part.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(part.size(), 1u << 30));
      DWORD done = 0;
      written = WriteFile(file, part.data(), chunk, &done, nullptr) && done > 0;
      part = part.subspan(done);
    }
  }
  return CloseHandle(file) && written;
}

bool ReadScratchFile(const std::filesystem::path& path, std::span<std::uint8_t> into) {
  const HANDLE file = OpenPlain(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  while (!into.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, into.data(), chunk, &got, nullptr) || got == 0) break;
    into = into.subspan(got);
  }
  CloseHandle(file);
  return into.empty();
}

void DeleteScratchFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace tavix
