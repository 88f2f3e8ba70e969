// SPDX-License-Identifier: MIT
#include "gui/win32/condrel_app.h"

#include <commctrl.h>
#include <objbase.h>
#include <winsock2.h>

#include "gui/win32/condrel_dlg.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/single_instance.h"

namespace tavix {

std::wstring ApplicationName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  return name;
}

COndrelApp::COndrelApp(BackendFactory makeBackend, const char* semaphoreName)
    : semaphoreName_(semaphoreName), engine_(std::move(makeBackend)) {}

bool COndrelApp::InitInstance() {
  // The wait cursor is never ended: the window system sets each window's
  // own cursor as the mouse moves over it.
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return engine_.InitInstance(*this);
}

bool COndrelApp::TakeInstanceLock() {
  if (!IsSecondInstance(semaphoreName_)) return true;
  RestoreWindowCaptioned(kOtherInstanceCaption);
  return false;
}

bool COndrelApp::StartPlatformServices() {
  // Windows Sockets 1.1; not used afterwards.
  WSADATA sockets;
  if (WSAStartup(MAKEWORD(1, 1), &sockets) != 0) {
    wchar_t text[256] = {};
    LoadStringW(GetModuleHandleW(nullptr), IDS_SOCKETS_INIT_FAILED, text, 256);
    MessageBoxW(nullptr, text, ApplicationName().c_str(), MB_OK);
    return false;
  }

  // COM for the open-file dialog and the screen-reader annotations of the
  // window's controls; ended with the process.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  return true;
}

void COndrelApp::RunMainWindow(Session& session) {
  COndrelDlg::Options options;
  options.applicationName = ApplicationName();
  options.catalog = catalog_.get();
  COndrelDlg dialog(session, std::move(options));
  dialog.DoModal();
}

}  // namespace tavix
