// SPDX-License-Identifier: MIT
// The user's catalog on Linux: the environment's language through glibc's
// gettext, the build tree's catalogs (this test runs from it), and the
// locales the build made for the tests (TAVIX_TEST_LOCALES, by localedef).
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "ports/catalog.h"

namespace tavix {
namespace {

constexpr const char* kCompleted = "Device upgrade has been completed.";

// Each test runs in its own process: the locale set here is that test's.
void UseEnvironment(std::initializer_list<std::pair<const char*, const char*>> settings) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "TAVIX_LOCALEDIR"}) unsetenv(name);
  setenv("LOCPATH", TAVIX_TEST_LOCALES, 1);
  for (const auto& [name, value] : settings) setenv(name, value, 1);
}

TEST(UserCatalog, SpeaksTheLocalesLanguage) {
  UseEnvironment({{"LANG", "de_DE.UTF-8"}});
  const std::unique_ptr<Catalog> catalog = LoadUserCatalog("tavix-upgrade");
  EXPECT_EQ(catalog->Language(), "de");
  EXPECT_EQ(catalog->Translate(kCompleted), "Die Aktualisierung des Ger\xC3\xA4ts ist abgeschlossen.");
  EXPECT_EQ(Render(Text::Of("Device \"%1$s\" successfully upgraded from version \"%2$s\" to \"%3$s\".", TextKind::Note,
                            {"Tavix", "1.0", "2.0"}),
                   *catalog),
            "Ger\xC3\xA4t \xE2\x80\x9ETavix\xE2\x80\x9C wurde erfolgreich von Version \xE2\x80\x9E" "1.0\xE2\x80\x9C auf "
            "\xE2\x80\x9E" "2.0\xE2\x80\x9C aktualisiert.");
  // A text the catalog does not have stays English.
  EXPECT_EQ(catalog->Translate("Not a catalog text"), "Not a catalog text");
}

TEST(UserCatalog, TakesLanguageBeforeTheLocaleAsGettextDoes) {
  UseEnvironment({{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:de"}});
  const std::unique_ptr<Catalog> catalog = LoadUserCatalog("tavix-upgrade");
  EXPECT_EQ(catalog->Language(), "pt_BR");
  EXPECT_EQ(catalog->Translate("File not found."), "Arquivo n\xC3\xA3o encontrado.");
}

TEST(UserCatalog, IsEnglishWhereNoCatalogApplies) {
  struct Case {
    const char* why;
    std::initializer_list<std::pair<const char*, const char*>> settings;
  };
  const Case cases[] = {
      {"C", {{"LANG", "C"}}},
      {"C beats LANGUAGE", {{"LC_ALL", "C"}, {"LANGUAGE", "de"}}},
      {"nothing set", {}},
      {"a locale not generated", {{"LANG", "sv_SE.UTF-8"}}},
      {"a directory without catalogs", {{"LANG", "de_DE.UTF-8"}, {"TAVIX_LOCALEDIR", "/nonexistent"}}},
  };
  for (const Case& c : cases) {
    // The locale's category is set again for each case, in this process.
    UseEnvironment(c.settings);
    const std::unique_ptr<Catalog> catalog = LoadUserCatalog("tavix-upgrade");
    EXPECT_EQ(catalog->Language(), "en") << c.why;
    EXPECT_EQ(catalog->Translate(kCompleted), kCompleted) << c.why;
  }
}

}  // namespace
}  // namespace tavix
