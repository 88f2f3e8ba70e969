// SPDX-License-Identifier: MIT
#include "ports/mo_catalog.h"

#include <cstdint>

namespace tavix {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;

class Reader {
 public:
  Reader(std::string_view bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

  std::optional<std::uint32_t> Word(std::size_t at) const {
    if (at > bytes_.size() || bytes_.size() - at < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte = static_cast<unsigned char>(bytes_[at + (swapped_ ? i : 3 - i)]);
      value = value << 8 | byte;
    }
    return value;
  }
  // String `index` of the table at `table`: its length and offset words.
  std::optional<std::string_view> String(std::uint32_t table, std::uint32_t index) const {
    const std::size_t entry = std::size_t{table} + std::size_t{index} * 8;
    const std::optional<std::uint32_t> length = Word(entry);
    const std::optional<std::uint32_t> offset = Word(entry + 4);
    if (!length || !offset || *offset > bytes_.size() || bytes_.size() - *offset < *length) return std::nullopt;
    return bytes_.substr(*offset, *length);
  }

 private:
  std::string_view bytes_;
  bool swapped_;  // the file's words are big-endian
};

}  // namespace

std::string CatalogHeaderField(std::string_view header, std::string_view name) {
  std::size_t lineStart = 0;
  while (lineStart < header.size()) {
    std::size_t lineEnd = header.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = header.size();
    const std::string_view line = header.substr(lineStart, lineEnd - lineStart);
    if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':') {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
      return std::string(value);
    }
    lineStart = lineEnd + 1;
  }
  return {};
}

std::optional<MoCatalog> MoCatalog::Parse(std::string_view bytes) {
  const Reader little(bytes, false);
  const std::optional<std::uint32_t> magic = little.Word(0);
  if (!magic || (*magic != kMagic && *magic != kMagicSwapped)) return std::nullopt;
  const Reader reader(bytes, *magic == kMagicSwapped);
  const std::optional<std::uint32_t> revision = reader.Word(4);
  const std::optional<std::uint32_t> count = reader.Word(8);
  const std::optional<std::uint32_t> originals = reader.Word(12);
  const std::optional<std::uint32_t> translations = reader.Word(16);
  // Major revisions other than 0 and 1 are a format this reader does not know.
  if (!revision || (*revision >> 16) > 1 || !count || !originals || !translations) return std::nullopt;

  MoCatalog catalog;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::optional<std::string_view> original = reader.String(*originals, i);
    const std::optional<std::string_view> translation = reader.String(*translations, i);
    if (!original || !translation) return std::nullopt;
    // A plural entry's original is "singular\0plural": it is found by the
    // singular, as gettext finds it.
    std::string_view key = *original;
    if (const std::size_t nul = key.find('\0'); nul != std::string_view::npos) key = key.substr(0, nul);
    catalog.texts_.emplace(std::string(key), std::string(*translation));
  }
  if (const auto header = catalog.texts_.find(std::string_view()); header != catalog.texts_.end()) {
    catalog.language_ = CatalogHeaderField(header->second, "Language");
    if (std::optional<PluralForms> rule = PluralForms::Parse(CatalogHeaderField(header->second, "Plural-Forms")))
      catalog.plurals_ = std::move(*rule);
  }
  return catalog;
}

std::string MoCatalog::Translate(std::string_view key) const {
  // The empty key is the header, never a text the program shows.
  if (key.empty()) return {};
  const auto found = texts_.find(key);
  if (found == texts_.end() || found->second.empty()) return std::string(key);
  // A plural entry asked for without a count gives its first form.
  return found->second.substr(0, found->second.find('\0'));
}

std::string MoCatalog::TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const {
  const auto found = texts_.find(singular);
  if (singular.empty() || found == texts_.end()) return Catalog::TranslatePlural(singular, plural, n);
  std::string_view forms = found->second;
  for (unsigned long form = plurals_.FormFor(n); form > 0; --form) {
    const std::size_t nul = forms.find('\0');
    if (nul == std::string_view::npos) return Catalog::TranslatePlural(singular, plural, n);
    forms.remove_prefix(nul + 1);
  }
  return std::string(forms.substr(0, forms.find('\0')));
}

}  // namespace tavix
