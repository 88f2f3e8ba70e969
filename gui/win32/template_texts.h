// SPDX-License-Identifier: MIT
#pragma once
// The dialog template's texts in the user's language, and room for them.
// The template keeps the English texts, the catalog's keys; they are
// replaced when the dialog is made, through the wide functions, and the
// controls grow where a translation is longer than the template allows.
#include <windows.h>

#include <string>

#include "ports/catalog.h"

namespace tavix {

// A window's whole text, however long.
std::wstring WindowText(HWND window);

// Each child's template text replaced by the catalog's translation.
void TranslateTemplateTexts(HWND dialog, const Catalog& catalog);

// A label or push button whose text does not fit grows to the right, up to
// the next control on its line; a label that still does not fit (labels
// wrap) grows down, up to the next control below it.
void MakeRoomForTexts(HWND dialog);

// Whether a label's or push button's text is shown whole in it.
bool TextFits(HWND control);

}  // namespace tavix
