// SPDX-License-Identifier: MIT
#include "gui/win32/announce.h"

#include <initguid.h>
#include <oleacc.h>
#include <oleauto.h>
#include <unknwn.h>

#include <string>

namespace tavix {
namespace {

// The two UI Automation functions, looked up at run time: older systems
// (and Wine) may lack them, and the program must start there all the same.
// The provider is passed as an untyped COM object.
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, void**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(void*, int, int, BSTR, BSTR);

// NotificationKind_ActionCompleted and NotificationProcessing_ImportantAll:
// each message is spoken in full, none dropped for a later one.
constexpr int kActionCompleted = 2;
constexpr int kImportantAll = 0;

struct UiaFunctions {
  HostProviderFromHwnd hostProvider = nullptr;
  RaiseNotificationEvent raise = nullptr;
};

const UiaFunctions& Uia() {
  static const UiaFunctions functions = [] {
    UiaFunctions found;
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    if (!core) return found;
    found.hostProvider =
        reinterpret_cast<HostProviderFromHwnd>(reinterpret_cast<void*>(GetProcAddress(core, "UiaHostProviderFromHwnd")));
    found.raise = reinterpret_cast<RaiseNotificationEvent>(
        reinterpret_cast<void*>(GetProcAddress(core, "UiaRaiseNotificationEvent")));
    return found;
  }();
  return functions;
}

}  // namespace

void NotifyTextChanged(HWND box) {
  NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, box, OBJID_CLIENT, CHILDID_SELF);
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, box, OBJID_CLIENT, CHILDID_SELF);
}

void NameForScreenReaders(HWND control, const wchar_t* name) {
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                              reinterpret_cast<void**>(&services))))
    return;
  // The annotation lives as long as the control: the system drops it when
  // the control's window is destroyed.
  services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME, name);
  services->Release();
}

void AnnounceText(HWND box, std::wstring_view text) {
  const UiaFunctions& uia = Uia();
  if (!uia.hostProvider || !uia.raise || text.empty()) return;
  void* provider = nullptr;
  if (FAILED(uia.hostProvider(box, &provider)) || !provider) return;
  const std::wstring copy(text);
  BSTR spoken = SysAllocString(copy.c_str());
  BSTR activity = SysAllocString(L"Tavix.FirmwareUpgrade.Message");
  uia.raise(provider, kActionCompleted, kImportantAll, spoken, activity);
  SysFreeString(activity);
  SysFreeString(spoken);
  static_cast<IUnknown*>(provider)->Release();
}

}  // namespace tavix
