// SPDX-License-Identifier: MIT
#include "gui/qt/sounds.h"

#include <canberra.h>

#include <QApplication>

namespace tavix {
namespace {

// One context for the life of the process; playing is asynchronous, so the
// UI thread does not wait for the sound.
ca_context* SoundContext() {
  static ca_context* context = [] {
    ca_context* made = nullptr;
    if (ca_context_create(&made) != CA_SUCCESS) return static_cast<ca_context*>(nullptr);
    ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Tavix Firmware Upgrade Utility",
                            CA_PROP_APPLICATION_ID, "tavix-upgrade", nullptr);
    return made;
  }();
  return context;
}

}  // namespace

void PlayEventSound(EventSound sound) {
  const char* id = sound == EventSound::Error ? "dialog-error" : "complete";
  const char* description = sound == EventSound::Error ? "Error" : "Upgrade complete";
  ca_context* context = SoundContext();
  const int result = context ? ca_context_play(context, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION,
                                               description, nullptr)
                             : CA_ERROR_NOTAVAILABLE;
  if (result != CA_SUCCESS) QApplication::beep();
}

}  // namespace tavix
