// SPDX-License-Identifier: MIT
#pragma once
// The guard against a second copy: a named semaphore that the first copy
// keeps open for the life of its process (the name goes with the process),
// and the second copy's search for a top-level window captioned "dur2".
#include <string_view>

namespace tavix {

inline constexpr const char* kInstanceSemaphoreName = "VELMORA_UI_RUNNING";
// The demo's own guard: it runs on a simulated unit and must not keep the
// utility itself from starting, nor the utility the demo.
inline constexpr const char* kDemoInstanceSemaphoreName = "VELMORA_UI_RUNNING_DEMO";
inline constexpr const char* kOtherInstanceCaption = "dur2";

// Creates or opens the semaphore (initial count 0, maximum 1). True when
// another process made it first; its handle is then closed again. A
// semaphore that cannot be made counts as a first copy.
bool IsSecondInstance(const char* semaphoreName);

// Shows the top-level window captioned `caption` (compared without regard
// to case) in its normal state and gives it the focus, if one exists.
void RestoreWindowCaptioned(const char* caption);

}  // namespace tavix
