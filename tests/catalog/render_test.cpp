// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "ports/catalog.h"
#include "ports/mo_catalog.h"

namespace tavix {
namespace {

constexpr const char* kFailedFrom = "Device \"%1$s\" failed to upgrade from version \"%2$s\" to \"%3$s\".";

TEST(Render, FillsTheTranslatedFormatInItsOwnOrder) {
  const std::optional<MoCatalog> polish = MoCatalog::Parse(test::FixtureBytes("pl-little"));
  ASSERT_TRUE(polish);
  const Text result = Text::Of(kFailedFrom, TextKind::Error, {"Tavix 40", "1.0.0", "2.0.0"});
  EXPECT_EQ(Render(result, EnglishCatalog()), "Device \"Tavix 40\" failed to upgrade from version \"1.0.0\" to \"2.0.0\".");
  EXPECT_EQ(Render(result, *polish),
            "Wersji \xE2\x80\x9E" "2.0.0\xE2\x80\x9D nie uda\xC5\x82o si\xC4\x99 wgra\xC4\x87 w miejsce "
            "\xE2\x80\x9E" "1.0.0\xE2\x80\x9D na urz\xC4\x85" "dzenie \xE2\x80\x9ETavix 40\xE2\x80\x9D.");
}

TEST(Render, ShowsAValueAsItStands) {
  const std::optional<MoCatalog> polish = MoCatalog::Parse(test::FixtureBytes("pl-little"));
  ASSERT_TRUE(polish);
  // The unit's data is never looked up, even when it reads like a key or a format.
  for (const char* value : {kFailedFrom, "   NA   ", "Unknown", "100% %s"})
    EXPECT_EQ(Render(Text::Value(value), *polish), value);
  // The values filled into a format are not formats themselves.
  EXPECT_EQ(Render(Text::Of(kFailedFrom, TextKind::Error, {"%2$s", "%%", "%s"}), EnglishCatalog()),
            "Device \"%2$s\" failed to upgrade from version \"%%\" to \"%s\".");
}

TEST(EnglishCatalog, GivesEveryKeyAsItStands) {
  const Catalog& english = EnglishCatalog();
  EXPECT_EQ(english.Translate("Multiple devices are attached \n"), "Multiple devices are attached \n");
  EXPECT_EQ(english.TranslatePlural("%1$s block", "%1$s blocks", 1), "%1$s block");
  EXPECT_EQ(english.TranslatePlural("%1$s block", "%1$s blocks", 0), "%1$s blocks");
  EXPECT_EQ(english.Language(), "en");
}

}  // namespace
}  // namespace tavix
