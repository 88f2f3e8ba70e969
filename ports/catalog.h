// SPDX-License-Identifier: MIT
#pragma once
// The user's language: a catalog that turns the program's English texts
// (its keys) into the user's, and the one place a Text becomes what the user
// reads. A front end makes its catalog once (LoadUserCatalog) and passes it
// where texts are shown; nothing here is process-wide (on Linux glibc keeps
// its own locale and text-domain state).
#include <memory>
#include <string>
#include <string_view>

#include "ports/text.h"

namespace tavix {

// The English catalog: every text is its key, as the program's sources give
// it. Language catalogs derive from it and fall back on it for a text they
// do not have.
class Catalog {
 public:
  virtual ~Catalog() = default;
  virtual std::string Translate(std::string_view key) const { return std::string(key); }
  // A text with a count: `singular` for n == 1 in English, `plural` else;
  // a language catalog picks among its language's forms.
  virtual std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const {
    return std::string(n == 1 ? singular : plural);
  }
  // The language the texts are in, as a catalog names it ("de", "pt_BR"),
  // "en" for the English catalog. Front ends tell the toolkit (and so the
  // screen reader) this language, not the locale's when it has no catalog.
  virtual std::string Language() const { return "en"; }
};

// The English catalog, for front ends and tests that show the sources' texts.
const Catalog& EnglishCatalog();

// The catalog of the user's language for the text domain `domain`, or the
// English one when the user's language is English, C, or has no catalog.
// Linux: the locale's messages category from the environment (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) through glibc's gettext. Windows: the user's
// display language (catalog_windows.cpp says where the catalogs are found).
// TAVIX_LOCALEDIR, when set, names the directory to take catalogs from
// (<dir>/<language>/LC_MESSAGES/<domain>.mo) in place of the installed ones.
std::unique_ptr<Catalog> LoadUserCatalog(std::string_view domain);

// What the user reads for `text`: a value as it stands; a catalog text in
// the catalog's language, filled with its values (FormatText).
std::string Render(const Text& text, const Catalog& catalog);

}  // namespace tavix
