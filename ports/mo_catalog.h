// SPDX-License-Identifier: MIT
#pragma once
// A compiled gettext catalog (.mo) read by the program itself, for systems
// without gettext in their C library (Windows). The format is the gettext
// manual's: a magic number in either byte order, then tables of lengths and
// offsets of the original and translated strings.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ports/catalog.h"
#include "ports/plural_forms.h"

namespace tavix {

// A header field of a catalog ("Language", "Plural-Forms"): the text after
// "Name: " on its line of the header (the translation of ""), or empty.
std::string CatalogHeaderField(std::string_view header, std::string_view name);

class MoCatalog final : public Catalog {
 public:
  // The catalog in `bytes`; nullopt when they are not a whole .mo file
  // (wrong magic, a table or string outside the bytes). Its texts are taken
  // to be UTF-8, as msgfmt writes catalogs whose .po says so.
  static std::optional<MoCatalog> Parse(std::string_view bytes);

  std::string Translate(std::string_view key) const override;
  std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const override;
  std::string Language() const override { return language_; }

 private:
  MoCatalog() : plurals_(PluralForms::English()) {}

  // msgid (for a plural entry the singular) -> the translation; a plural
  // entry's forms are separated by NUL bytes.
  std::map<std::string, std::string, std::less<>> texts_;
  PluralForms plurals_;
  std::string language_;
};

}  // namespace tavix
