// SPDX-License-Identifier: MIT
#pragma once
// Room for the labels' and buttons' texts, which run longer in other
// languages than the template's English: a control whose text does not fit
// grows to the right up to the next control on its line; a label that still
// does not fit wraps onto more lines and grows down up to the next control
// below it. Every control keeps its place and its tab order.
class QWidget;

namespace tavix {

// For the labels and buttons placed directly on `page`.
void MakeRoomForTexts(QWidget* page);

// Whether the text of a label or a button is shown whole in its control.
bool TextFits(const QWidget* control);

}  // namespace tavix
