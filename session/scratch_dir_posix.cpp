// SPDX-License-Identifier: MIT
#include "session/scratch_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace tavix {
namespace {

// $XDG_RUNTIME_DIR is the user's own tmpfs (mode 0700); without it, the
// system's temporary directory, where mkdtemp still gives a 0700 directory.
std::filesystem::path ScratchParent() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  if (runtime != nullptr && *runtime == '/' && std::filesystem::is_directory(runtime, error)) return runtime;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

}  // namespace

std::filesystem::path ScratchParentDirectory() { return ScratchParent(); }

std::optional<std::filesystem::path> CreateScratchDirectory() {
  std::string pattern = (ScratchParent() / "tavix-upgrade-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

void RemoveScratchDirectory(const std::filesystem::path& directory) {
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace tavix
