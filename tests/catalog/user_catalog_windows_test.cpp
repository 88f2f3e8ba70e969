// SPDX-License-Identifier: MIT
// The user's catalog on Windows: the display language, which Wine takes
// from LANG (the test's environment gives it, tests/catalog/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ports/catalog.h"

namespace tavix {
namespace {

TEST(UserCatalog, SpeaksTheDisplayLanguage) {
  const char* expected = std::getenv("TAVIX_EXPECT_LANGUAGE");
  if (expected == nullptr) GTEST_SKIP() << "run by the catalog_user_* tests with a display language";
  const std::unique_ptr<Catalog> catalog = LoadUserCatalog("tavix-upgrade");
  EXPECT_EQ(catalog->Language(), expected);
  if (std::string(expected) == "de")
    EXPECT_EQ(catalog->Translate("Device upgrade has been completed."), "Die Aktualisierung des Ger\xC3\xA4ts ist abgeschlossen.");
  else
    EXPECT_EQ(catalog->Translate("Device upgrade has been completed."), "Device upgrade has been completed.");
}

}  // namespace
}  // namespace tavix
