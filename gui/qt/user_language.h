// SPDX-License-Identifier: MIT
#pragma once
// The window programs' language: the user's catalog for our texts, Qt's own
// catalog for its dialogs and buttons (the file dialog, the box's OK), and
// the default QLocale set to the catalog's language, which the screen
// reader's bridge reports as the language of every text the window shows.
// Made once after the QApplication, kept for the program's life.
#include <QTranslator>
#include <memory>

#include "ports/catalog.h"

namespace tavix {

// The programs' text domain: the window, the demo and the CLI share it.
inline constexpr const char* kTextDomain = "tavix-upgrade";

class UserLanguage {
 public:
  UserLanguage();
  ~UserLanguage();

  const Catalog& Texts() const { return *catalog_; }

 private:
  std::unique_ptr<Catalog> catalog_;
  QTranslator qtTexts_;
};

}  // namespace tavix
