// SPDX-License-Identifier: MIT
#include "ports/catalog_dir.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "ports/utf8_path.h"

namespace tavix {

std::filesystem::path CatalogDirectory(const std::filesystem::path& program, const std::filesystem::path& installed) {
  if (const char* chosen = std::getenv("TAVIX_LOCALEDIR"); chosen != nullptr && *chosen != '\0')
    return PathFromUtf8(chosen);
  // The build tree writes its catalogs to <build>/locale (po/CMakeLists.txt).
  std::error_code error;
  const std::filesystem::path tree = std::filesystem::weakly_canonical(PathFromUtf8(TAVIX_BUILD_TREE), error);
  const std::filesystem::path from = std::filesystem::weakly_canonical(program, error);
  if (!tree.empty() && !from.empty()) {
    const auto [treeEnd, fromAt] = std::mismatch(tree.begin(), tree.end(), from.begin(), from.end());
    if (treeEnd == tree.end()) return tree / "locale";
  }
  return installed;
}

}  // namespace tavix
