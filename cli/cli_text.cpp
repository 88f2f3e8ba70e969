// SPDX-License-Identifier: MIT
#include "cli/cli_text.h"

namespace tavix::cli {

Words::Words(const Text& text) : format(text.format), literal(text.literal) {
  for (const std::string& value : text.args) args.emplace_back(value);
}

std::string Say(const Words& words, const Catalog& catalog) {
  if (words.literal || words.format.empty()) return words.format;
  const std::string format = words.plural.empty() ? catalog.Translate(words.format)
                                                  : catalog.TranslatePlural(words.format, words.plural, words.count);
  if (words.args.empty()) return format;
  std::vector<std::string> values;
  for (const Words& value : words.args) values.push_back(Say(value, catalog));
  return FormatText(format, values);
}

}  // namespace tavix::cli
