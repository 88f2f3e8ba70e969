// SPDX-License-Identifier: MIT
#pragma once
// The window's two sounds, from the desktop's sound theme through
// libcanberra; the window system's bell when the theme cannot play. A machine
// without sound simply stays silent.

namespace tavix {

enum class EventSound {
  Error,  // an operation failed
  Done,   // an upgrade completed
};

void PlayEventSound(EventSound sound);

}  // namespace tavix
