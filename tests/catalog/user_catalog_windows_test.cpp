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
  const char* completed = "Device upgrade has been completed.";
  const std::string language = expected;
  if (language == "de")
    EXPECT_EQ(catalog->Translate(completed), "Die Aktualisierung des Ger\xC3\xA4ts ist abgeschlossen.");
  else if (language == "fr")
    EXPECT_EQ(catalog->Translate(completed), "La mise \xC3\xA0 jour de l\xE2\x80\x99" "appareil est termin\xC3\xA9" "e.");
  else
    EXPECT_EQ(catalog->Translate(completed), completed);
}

}  // namespace
}  // namespace tavix
