// SPDX-License-Identifier: MIT
#include "ports/mo_catalog.h"

#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace tavix {
namespace {

using test::FixtureBytes;

constexpr const char* kReordered = "Device \"%1$s\" failed to upgrade from version \"%2$s\" to \"%3$s\".";

TEST(MoCatalog, ReadsMsgfmtOutputInEitherByteOrder) {
  for (const char* order : {"little", "big"}) {
    SCOPED_TRACE(order);
    const std::optional<MoCatalog> catalog = MoCatalog::Parse(FixtureBytes(std::string("pl-") + order));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->Language(), "pl");
    EXPECT_EQ(catalog->Translate(kReordered),
              "Wersji \xE2\x80\x9E%3$s\xE2\x80\x9D nie uda\xC5\x82o si\xC4\x99 wgra\xC4\x87 w miejsce "
              "\xE2\x80\x9E%2$s\xE2\x80\x9D na urz\xC4\x85" "dzenie \xE2\x80\x9E%1$s\xE2\x80\x9D.");
    // Unknown, untranslated (msgfmt leaves it out) and the header's key.
    EXPECT_EQ(catalog->Translate("No last status."), "No last status.");
    EXPECT_EQ(catalog->Translate("Untranslated"), "Untranslated");
    EXPECT_EQ(catalog->Translate(""), "");
    // A plural entry asked for without a count: its first form.
    EXPECT_EQ(catalog->Translate("%1$s block sent"), "Wys\xC5\x82" "ano %1$s blok");
  }
}

TEST(MoCatalog, RefusesBytesThatAreNoWholeCatalog) {
  const std::string whole = FixtureBytes("pl-little");
  ASSERT_GT(whole.size(), 28u);
  std::string wrongMagic = whole;
  wrongMagic[0] = 'x';
  std::string tableOutside = whole;
  tableOutside[12] = '\xF0';  // the originals' table far beyond the end
  std::string majorRevision = whole;
  majorRevision[6] = 2;
  // Cut before the end of the last text (its closing NUL is no part of it).
  for (const std::string& bytes : {std::string(), whole.substr(0, 3), whole.substr(0, 27), whole.substr(0, whole.size() - 2),
                                   wrongMagic, tableOutside, majorRevision})
    EXPECT_FALSE(MoCatalog::Parse(bytes)) << bytes.size();
}

TEST(MoCatalog, PicksThePluralFormByTheCatalogsRule) {
  struct Case {
    const char* catalog;
    unsigned long n;
    const char* form;
  };
  const Case cases[] = {
      {"pl-little", 1, "Wys\xC5\x82" "ano %1$s blok"},     {"pl-little", 3, "Wys\xC5\x82" "ano %1$s bloki"},
      {"pl-big", 22, "Wys\xC5\x82" "ano %1$s bloki"},      {"pl-little", 5, "Wys\xC5\x82" "ano %1$s blok\xC3\xB3w"},
      {"pl-little", 12, "Wys\xC5\x82" "ano %1$s blok\xC3\xB3w"}, {"pl-big", 0, "Wys\xC5\x82" "ano %1$s blok\xC3\xB3w"},
      {"ru-little", 1, "\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD %1$s \xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA"},
      {"ru-big", 21, "\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD %1$s \xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA"},
      {"ru-little", 11, "\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE %1$s \xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xBE\xD0\xB2"},
      {"ru-little", 4, "\xD0\x9E\xD1\x82\xD0\xBF\xD1\x80\xD0\xB0\xD0\xB2\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xBE %1$s \xD0\xB1\xD0\xBB\xD0\xBE\xD0\xBA\xD0\xB0"},
  };
  for (const Case& c : cases) {
    const std::optional<MoCatalog> catalog = MoCatalog::Parse(FixtureBytes(c.catalog));
    ASSERT_TRUE(catalog) << c.catalog;
    EXPECT_EQ(catalog->TranslatePlural("%1$s block sent", "%1$s blocks sent", c.n), c.form) << c.catalog << " " << c.n;
  }
  // A text the catalog does not have takes the English forms.
  const std::optional<MoCatalog> polish = MoCatalog::Parse(FixtureBytes("pl-little"));
  EXPECT_EQ(polish->TranslatePlural("%1$s file", "%1$s files", 5), "%1$s files");
  EXPECT_EQ(polish->TranslatePlural("%1$s file", "%1$s files", 1), "%1$s file");
}

TEST(CatalogHeaderField, TakesTheNamedLineOnly) {
  const std::string header = "Project-Id-Version: x\nLanguage-Team: German\nLanguage: de\r\nPlural-Forms: nplurals=2;\n";
  EXPECT_EQ(CatalogHeaderField(header, "Language"), "de");
  EXPECT_EQ(CatalogHeaderField(header, "Plural-Forms"), "nplurals=2;");
  EXPECT_EQ(CatalogHeaderField(header, "Missing"), "");
  EXPECT_EQ(CatalogHeaderField("", "Language"), "");
}

}  // namespace
}  // namespace tavix
