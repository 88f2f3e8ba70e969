// SPDX-License-Identifier: MIT
#pragma once
// The command line's own sentences. Each is a catalog text, translated
// whole; its values are shown as they stand (a path, a serial, a number)
// or are sentences of their own (the reason inside "no upgrade was
// started: %1$s"), translated in turn. The English is kept for --json, so
// a script reads the same words under every locale; people read them in
// their language through the catalog main loads once.
#include <string>
#include <vector>

#include "ports/catalog.h"
#include "ports/text.h"

// Marks a text with a count for the template: its English singular and
// plural, the two first arguments of Words::Count.
#define NP_(singular, plural) singular, plural

namespace tavix::cli {

// The programs' text domain: the window, the demo and the command line share it.
inline constexpr const char* kTextDomain = "tavix-upgrade";

struct Words {
  std::string format;  // the catalog key (English), or the value when `literal`
  std::string plural;  // the English plural of a text with a count, else empty
  unsigned long count = 0;
  std::vector<Words> args;
  bool literal = false;

  Words() = default;
  // A catalog text by its key.
  Words(const char* key) : format(key ? key : "") {}  // NOLINT: implicit on purpose, as Text's
  // A value shown as it stands.
  Words(const std::string& value) : format(value), literal(true) {}  // NOLINT
  // A text of the engine: its format from the catalog, its values as they stand.
  Words(const Text& text);  // NOLINT

  static Words Of(const char* key, std::vector<Words> args) {
    Words words(key);
    words.args = std::move(args);
    return words;
  }
  // "%1$s byte" / "%1$s bytes": the form for `count` in the user's language.
  static Words Count(const char* singular, const char* plural, unsigned long count, std::vector<Words> args) {
    Words words = Of(singular, std::move(args));
    words.plural = plural;
    words.count = count;
    return words;
  }
  bool Empty() const { return format.empty(); }
};

// What the user reads: the text in the catalog's language, its values filled in.
std::string Say(const Words& words, const Catalog& catalog);
// The English text, as --json gives it.
inline std::string English(const Words& words) { return Say(words, EnglishCatalog()); }
// A catalog text with no values, translated.
inline std::string Say(const char* key, const Catalog& catalog) { return Say(Words(key), catalog); }

}  // namespace tavix::cli
