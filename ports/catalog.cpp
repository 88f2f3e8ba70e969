// SPDX-License-Identifier: MIT
#include "ports/catalog.h"

namespace tavix {

const Catalog& EnglishCatalog() {
  static const Catalog english;
  return english;
}

std::string Render(const Text& text, const Catalog& catalog) {
  if (text.literal) return text.format;
  return FormatText(catalog.Translate(text.format), text.args);
}

}  // namespace tavix
