// SPDX-License-Identifier: MIT
// The user's catalog on Linux: glibc's gettext, with the locale's messages
// category taken from the environment.
#include <libintl.h>

#include <clocale>
#include <system_error>

#include "ports/catalog.h"
#include "ports/catalog_dir.h"
#include "ports/mo_catalog.h"
#include "ports/utf8_path.h"

namespace tavix {
namespace {

class GettextCatalog final : public Catalog {
 public:
  GettextCatalog(std::string domain, std::string language) : domain_(std::move(domain)), language_(std::move(language)) {}

  std::string Translate(std::string_view key) const override {
    // gettext gives the catalog's header for the empty text.
    if (key.empty()) return {};
    return dgettext(domain_.c_str(), std::string(key).c_str());
  }
  std::string TranslatePlural(std::string_view singular, std::string_view plural, unsigned long n) const override {
    if (singular.empty()) return Catalog::TranslatePlural(singular, plural, n);
    return dngettext(domain_.c_str(), std::string(singular).c_str(), std::string(plural).c_str(), n);
  }
  std::string Language() const override { return language_; }

 private:
  std::string domain_;
  std::string language_;
};

}  // namespace

std::unique_ptr<Catalog> LoadUserCatalog(std::string_view domain) {
  // Only the messages category: numbers and the character type stay as the
  // C locale has them, so that nothing the program writes for scripts
  // (--json, the trace) changes with the language. (The Qt window's
  // QApplication sets every category itself.) A locale that is not
  // generated on the system leaves the category at C, and gettext then
  // answers in English.
  std::setlocale(LC_MESSAGES, "");
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string name(domain);
  const std::string dir = Utf8FromPath(CatalogDirectory(program, PathFromUtf8(TAVIX_INSTALL_LOCALE_DIR)));
  bindtextdomain(name.c_str(), dir.c_str());
  bind_textdomain_codeset(name.c_str(), "UTF-8");
  // The header of the catalog gettext found (the translation of the empty
  // text) names its language; none found, the texts stay English.
  const std::string language = CatalogHeaderField(dgettext(name.c_str(), ""), "Language");
  if (language.empty()) return std::make_unique<Catalog>();
  return std::make_unique<GettextCatalog>(name, language);
}

}  // namespace tavix
