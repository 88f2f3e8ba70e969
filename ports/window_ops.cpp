// SPDX-License-Identifier: MIT
#include "ports/window_ops.h"

namespace tavix {

void FocusAndDefault(Window& window, Control button) {
  window.SetFocus(button == Control::Upgrade ? FocusTarget::Upgrade : FocusTarget::BrowseFile);
  window.MakeDefaultButton(button);
  window.ShowFocusCues();
}

}  // namespace tavix
