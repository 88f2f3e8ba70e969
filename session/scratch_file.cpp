// SPDX-License-Identifier: MIT
#include "session/scratch_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tavix {
namespace {

// Opens `path` without following a link; O_NONBLOCK keeps a FIFO planted
// under the name from blocking the open. Only a regular file is accepted.
int OpenRegular(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

bool WriteScratchFile(const std::filesystem::path& path,
                      std::initializer_list<std::span<const std::uint8_t>> parts) {
  // Check the type before O_TRUNC touches anything: a FIFO or device in
  // place of the file is refused without being opened for writing.
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return false;
  const int fd = OpenRegular(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool written = true;
  for (const auto& part : parts) written = written && WriteAll(fd, part);
  return ::close(fd) == 0 && written;
}

bool ReadScratchFile(const std::filesystem::path& path, std::span<std::uint8_t> into) {
  const int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return false;
  while (!into.empty()) {
    const ssize_t got = ::read(fd, into.data(), into.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    into = into.subspan(static_cast<std::size_t>(got));
  }
  ::close(fd);
  return into.empty();
}

void DeleteScratchFile(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace tavix
