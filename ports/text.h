// SPDX-License-Identifier: MIT
#pragma once
// A text the user reads or hears: a format from the program's catalog (its
// English text is the catalog's key) with the values that fill it, or a
// value shown as it stands (the unit's data, a path). Front ends translate
// the format into the user's language and fill it (FormatText) only when
// they show it; the engine never glues a sentence from pieces.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Marks a catalog text where it is written, for the template extraction;
// the text itself is unchanged.
#define N_(text) text

namespace tavix {

// What a message is to the user; the CLI and the screen reader may say so.
enum class TextKind { Prompt, Note, Warning, Error, Value };

struct Text {
  // The catalog's key (the English format, "%1$s" for the first value), or
  // the value itself when `literal`.
  std::string format;
  std::vector<std::string> args;
  TextKind kind = TextKind::Note;
  bool literal = false;

  Text() = default;
  // A catalog text by its key, as the engine names its constant texts.
  Text(const char* key) : format(key ? key : "") {}  // NOLINT: implicit on purpose
  // A value shown as it stands.
  Text(const std::string& value) : format(value), kind(TextKind::Value), literal(true) {}  // NOLINT
  Text(std::string format, std::vector<std::string> args, TextKind kind, bool literal)
      : format(std::move(format)), args(std::move(args)), kind(kind), literal(literal) {}

  static Text Of(std::string_view format, TextKind kind = TextKind::Note, std::vector<std::string> args = {}) {
    return Text{std::string(format), std::move(args), kind, false};
  }
  static Text Value(std::string_view value) { return Text{std::string(value), {}, TextKind::Value, true}; }
  bool Empty() const { return format.empty(); }
  bool operator==(const Text&) const = default;
};

// Fills `format` ("%s" in turn, "%N$s" by position, "%%" a percent sign)
// with `args`. A placeholder with no value stays empty.
std::string FormatText(std::string_view format, const std::vector<std::string>& args);
// The English text: the format filled as it stands.
inline std::string EnglishText(const Text& text) {
  return text.literal || text.args.empty() ? text.format : FormatText(text.format, text.args);
}

}  // namespace tavix
