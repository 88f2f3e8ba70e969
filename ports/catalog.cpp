// SPDX-License-Identifier: MIT
#include "ports/catalog.h"

namespace tavix {

namespace {
// Immutable: it answers every text with the text itself.
const Catalog kEnglishCatalog;
}  // namespace

const Catalog& EnglishCatalog() { return kEnglishCatalog; }

std::string Render(const Text& text, const Catalog& catalog) {
  // An empty text clears a box; gettext would give the catalog's header.
  if (text.literal || text.format.empty()) return text.format;
  std::string translated = catalog.Translate(text.format);
  // A text without values is shown as it stands, as in English.
  return text.args.empty() ? translated : FormatText(translated, text.args);
}

}  // namespace tavix
