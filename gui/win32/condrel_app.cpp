// SPDX-License-Identifier: MIT
#include "gui/win32/condrel_app.h"

#include <commctrl.h>
#include <objbase.h>
#include <winsock2.h>

#include "gui/win32/condrel_dlg.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/single_instance.h"
#include "gui/win32/wide_text.h"

namespace tavix {
namespace {

// The string table's text (tavix_upgrade.rc), which is also its key in the
// catalogs; taken from here should the resource be missing.
constexpr const char* kSocketsFailedText = N_("Windows sockets initialization failed.");

}  // namespace

std::wstring ApplicationName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos) name.erase(0, slash + 1);
  if (const auto dot = name.rfind(L'.'); dot != std::wstring::npos) name.erase(dot);
  return name;
}

COndrelApp::COndrelApp(BackendFactory makeBackend, const char* semaphoreName, std::string caption)
    : semaphoreName_(semaphoreName), caption_(std::move(caption)), engine_(std::move(makeBackend)) {}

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
    // The string table's text is the catalog's key, read whole (a length of
    // 0 gives the resource itself, no buffer to cut it).
    const wchar_t* resource = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), IDS_SOCKETS_INIT_FAILED,
                                   reinterpret_cast<wchar_t*>(&resource), 0);
    const std::string key = length > 0 ? Narrow(std::wstring_view(resource, length)) : kSocketsFailedText;
    const std::wstring text = Widen(catalog_->Translate(key));
    MessageBoxW(nullptr, text.c_str(), ApplicationName().c_str(), MB_OK);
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
  // The demo's caption is a catalog text; the utility keeps the template's.
  if (!caption_.empty()) options.caption = Widen(catalog_->Translate(caption_));
  options.catalog = catalog_.get();
  COndrelDlg dialog(session, std::move(options));
  dialog.DoModal();
}

}  // namespace tavix
