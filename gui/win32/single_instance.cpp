// SPDX-License-Identifier: MIT
#include "gui/win32/single_instance.h"

#include <windows.h>

namespace tavix {

bool IsSecondInstance(const char* semaphoreName) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, semaphoreName);
  if (semaphore && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(semaphore);
    return true;
  }
  // The first copy never closes the handle: the name exists exactly as long
  // as this process runs.
  return false;
}

void RestoreWindowCaptioned(const char* caption) {
  if (HWND other = FindWindowA(nullptr, caption)) {
    ShowWindow(other, SW_SHOWNORMAL);
    SetFocus(other);
  }
}

}  // namespace tavix
