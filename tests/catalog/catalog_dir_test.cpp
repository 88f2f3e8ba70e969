// SPDX-License-Identifier: MIT
// Where a program finds its catalogs: the installed ones, the build tree's
// for a program run from it, or the directory TAVIX_LOCALEDIR names.
#include "ports/catalog_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ports/utf8_path.h"

namespace tavix {
namespace {

void SetChosen(const char* value) {
#ifdef _WIN32
  _putenv_s("TAVIX_LOCALEDIR", value == nullptr ? "" : value);
#else
  if (value == nullptr) unsetenv("TAVIX_LOCALEDIR");
  else setenv("TAVIX_LOCALEDIR", value, 1);
#endif
}

TEST(CatalogDirectory, InstalledBuildTreeOrChosen) {
  const std::filesystem::path tree = PathFromUtf8(TAVIX_TEST_BUILD_TREE);
  const std::filesystem::path installed = PathFromUtf8("/opt/Tavix/locale");
  SetChosen(nullptr);
  // An installed program, wherever it is (also beside the build tree).
  EXPECT_EQ(CatalogDirectory(PathFromUtf8("/opt/Tavix/tavix-upgrade.exe"), installed), installed);
  EXPECT_EQ(CatalogDirectory(tree.parent_path() / "elsewhere" / "tavix-upgrade", installed), installed);
  EXPECT_EQ(CatalogDirectory({}, installed), installed);
  // A program in the build tree.
  EXPECT_EQ(CatalogDirectory(tree / "gui" / "qt" / "tavix-upgrade-demo", installed).lexically_normal(),
            (tree / "locale").lexically_normal());
  // The directory named.
  SetChosen("/tmp/try-catalogs");
  EXPECT_EQ(CatalogDirectory(tree / "cli" / "tavix-upgrade-cli", installed), PathFromUtf8("/tmp/try-catalogs"));
}

}  // namespace
}  // namespace tavix
