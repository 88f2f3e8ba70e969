// SPDX-License-Identifier: MIT
// The user's catalog on Windows, in the user's display language.
//
// MinGW-w64 brings no libintl here, and one would not know the Windows
// display language anyway, so the program reads the compiled catalogs
// itself (MoCatalog). They are files beside the program, in
// <program folder>\locale\<language>\LC_MESSAGES\<domain>.mo, the layout
// gettext uses on Linux: the zip and the installer carry that folder, so the
// programs find it wherever they are unpacked or installed, and a translator
// can try a new catalog by dropping it in, without a build. (Embedding them
// as resources would tie every catalog to a rebuild of every program.)
#include <windows.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "ports/catalog.h"
#include "ports/catalog_dir.h"
#include "ports/mo_catalog.h"
#include "ports/utf8_path.h"

namespace tavix {
namespace {

std::filesystem::path ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string Narrow(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The user's display languages, most preferred first, as language names
// ("de-DE"). Wine takes them from LANG (or LC_ALL, LC_MESSAGES).
std::vector<std::string> DisplayLanguages() {
  std::vector<std::string> names;
  ULONG count = 0;
  ULONG size = 0;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    std::vector<wchar_t> list(size);
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size))
      for (const wchar_t* at = list.data(); *at != L'\0'; at += lstrlenW(at) + 1)
        names.push_back(Narrow(at, lstrlenW(at)));
  }
  if (names.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                                        LOCALE_NAME_MAX_LENGTH, 0);
    if (length > 1) names.push_back(Narrow(name, length - 1));
  }
  return names;
}

// The catalog folders a language name may have, most particular first:
// "pt-BR" -> pt_BR, pt; "sr-Latn-RS" -> sr_RS, sr.
std::vector<std::string> CatalogNames(const std::string& language) {
  const std::size_t first = language.find('-');
  const std::string base = language.substr(0, first);
  std::vector<std::string> names;
  if (first != std::string::npos) {
    const std::string region = language.substr(language.rfind('-') + 1);
    if (region.size() == 2) names.push_back(base + "_" + region);
  }
  names.push_back(base);
  return names;
}

std::optional<MoCatalog> ReadCatalog(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return MoCatalog::Parse(bytes);
}

}  // namespace

std::unique_ptr<Catalog> LoadUserCatalog(std::string_view domain) {
  const std::filesystem::path program = ProgramPath();
  const std::filesystem::path dir = CatalogDirectory(program, program.parent_path() / "locale");
  const std::string file = std::string(domain) + ".mo";
  for (const std::string& language : DisplayLanguages()) {
    // English is the program's own language: no catalog.
    if (language.rfind("en", 0) == 0 && (language.size() == 2 || language[2] == '-')) break;
    for (const std::string& name : CatalogNames(language))
      if (std::optional<MoCatalog> catalog = ReadCatalog(dir / name / "LC_MESSAGES" / file))
        return std::make_unique<MoCatalog>(std::move(*catalog));
  }
  return std::make_unique<Catalog>();
}

}  // namespace tavix
