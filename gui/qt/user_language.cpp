// SPDX-License-Identifier: MIT
#include "gui/qt/user_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tavix {

UserLanguage::UserLanguage() : catalog_(LoadUserCatalog(kTextDomain)) {
  // The language the texts are in: the catalog's, English where the
  // locale's language has none (so that German rules never read English).
  const QLocale language(QString::fromStdString(catalog_->Language()));
  QLocale::setDefault(language);
  // Qt's texts in the same language (qt6-translations-l10n). English
  // needs none, and a missing file leaves Qt's English.
  if (catalog_->Language() != "en" &&
      qtTexts_.load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qtTexts_);
}

UserLanguage::~UserLanguage() { QCoreApplication::removeTranslator(&qtTexts_); }

}  // namespace tavix
