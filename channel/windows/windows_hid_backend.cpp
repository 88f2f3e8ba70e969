// SPDX-License-Identifier: MIT
#include "channel/windows/windows_hid_backend.h"

#include <dbt.h>
#include <setupapi.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "channel/windows/hid_library.h"
#include "channel/windows/interface_path.h"
#include "channel/windows/report_lengths.h"
#include "channel/windows/unit_lock.h"
#include "channel/windows/windows_hid_device.h"
#include "ports/trace.h"

namespace tavix {
namespace {

// Lists HID interfaces, opens one as a WindowsHidDevice, and queues arrivals and removals for the
// caller. Opening takes the unit's lock, then the handle, then the report lengths, and hands all
// three to the device. Hotplug runs on a second thread: its window procedure turns messages into
// events, which are queued under `mutex_` and announced through `eventsWaiting_`. The caller waits
// on that event and collects the queue with ReadHotplugEvents. The destructor closes the window
// and joins the thread before it frees the event.
constexpr wchar_t kWatcherClass[] = L"TavixHidHotplug";

struct HandleCloser {
  void operator()(HANDLE handle) const {
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so unique_ptr's own null
    // check does not cover it.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

struct DeviceInfoSet {
  HDEVINFO set;
  ~DeviceInfoSet() {
    if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};

std::string WindowsErrorText(DWORD error) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast of a pointer to a pointer and the LocalFree below.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the reasons and trace lines they are
  // put into.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

// The ids through the HID library, on a handle that asks for no access (so
// keyboards and mice, which the system holds, answer too).
bool IdsFromAttributes(const std::string& path, std::uint16_t& vendorId, std::uint16_t& productId) {
  const HANDLE query = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
  if (query == INVALID_HANDLE_VALUE) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  const bool read = HidD_GetAttributes(query, &attributes);
  CloseHandle(query);
  if (!read) return false;
  vendorId = attributes.VendorID;
  productId = attributes.ProductID;
  return true;
}

std::optional<ReportLengths> ReadLengths(HANDLE device, const std::string& path, std::string& why) {
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (!HidD_GetPreparsedData(device, &preparsed)) {
    why = "cannot read the capabilities of " + path + ": " + WindowsErrorText(GetLastError());
    return std::nullopt;
  }
  HIDP_CAPS caps{};
  const NTSTATUS status = HidP_GetCaps(preparsed, &caps);
  // `caps` holds its own copy of the lengths, so the preparsed data can go before the status is
  // checked, on success and failure alike.
  HidD_FreePreparsedData(preparsed);
  if (status != HIDP_STATUS_SUCCESS) {
    why = "cannot read the capabilities of " + path;
    return std::nullopt;
  }
  std::optional<ReportLengths> lengths = LengthsFromCaps(caps.InputReportByteLength, caps.OutputReportByteLength, why);
  // LengthsFromCaps has put its reason in `why`; the path is added in front because that function
  // does not know it.
  if (!lengths) why = "the reports of " + path + ": " + why;
  return lengths;
}

OpenResult Refused(const Tracer& trace, int error, std::string reason) {
  trace.TraceF("\nhid: %s\n", reason.c_str());
  OpenResult result;
  result.error = error;
  result.reason = std::move(reason);
  return result;
}

LRESULT CALLBACK WatcherProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    // Null until WatchDevices stores the pointer, which it can do only after CreateWindowExW has
    // already sent the window its first messages.
    auto* deliver = reinterpret_cast<std::function<void(HotplugEvent)>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (deliver != nullptr)
      if (std::optional<HotplugEvent> event = HotplugEventOf(wParam, lParam)) (*deliver)(std::move(*event));
    return TRUE;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    // Ends the GetMessageW loop in WatchDevices, and with it the watcher thread.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

std::optional<HotplugEvent> HotplugEventOf(WPARAM change, LPARAM data) {
  if (change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) return std::nullopt;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
  // The header is common to all device broadcasts; only this type may be read as the larger
  // interface record below.
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return std::nullopt;
  const auto* listed = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  // With -1 as input length the size counts the terminating null: a 3-character ASCII name gives
  // 4, so the string gets length 3 and the null lands on its own terminator. A failed conversion
  // gives 0 and an empty path.
  const int size = WideCharToMultiByte(CP_ACP, 0, listed->dbcc_name, -1, nullptr, 0, nullptr, nullptr);
  std::string path(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_ACP, 0, listed->dbcc_name, -1, path.data(), size, nullptr, nullptr);
  return HotplugEvent{change == DBT_DEVICEARRIVAL ? HotplugAction::Added : HotplugAction::Removed, std::move(path)};
}

WindowsHidBackend::WindowsHidBackend() {
  HidD_GetHidGuid(&hidClass_);
  // Manual reset: it stays signalled until ReadHotplugEvents empties the queue, however many waits
  // it satisfies.
  eventsWaiting_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

WindowsHidBackend::~WindowsHidBackend() {
  if (watcher_.joinable()) {
    HWND window = nullptr;
    {
      std::lock_guard lock(mutex_);
      window = window_;
    }
    // Only the thread that created a window may destroy it, so the close is posted to the watcher.
    // `mutex_` is released before the join because the watcher may need it to deliver a last
    // event.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    watcher_.join();
  }
  if (eventsWaiting_) CloseHandle(eventsWaiting_);
}

std::vector<HidInterface> WindowsHidBackend::Enumerate() {
  std::vector<HidInterface> interfaces;
  DeviceInfoSet present{SetupDiGetClassDevsA(&hidClass_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  if (present.set == INVALID_HANDLE_VALUE) return interfaces;

  SP_DEVICE_INTERFACE_DATA listed{};
  listed.cbSize = sizeof listed;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(present.set, nullptr, &hidClass_, index, &listed); ++index) {
    DWORD required = 0;
    // Called without a buffer just to learn the size; it fails by design, so `required` is checked
    // instead of the result.
    SetupDiGetDeviceInterfaceDetailA(present.set, &listed, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    // Held in DWORDs: the detail record needs their alignment.
    std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
    // The size of the fixed structure, not of the allocated storage; SetupAPI rejects other
    // values.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailA(present.set, &listed, detail, required, nullptr, &device)) continue;

    HidInterface found;
    found.path = detail->DevicePath;
    if (!IdsFromAttributes(found.path, found.vendorId, found.productId))
      IdsFromInterfacePath(found.path, found.vendorId, found.productId);
    BYTE description[253];
    // Only whether the read succeeds is kept; the text itself is dropped.
    found.descriptionReadable = SetupDiGetDeviceRegistryPropertyA(present.set, &device, SPDRP_DEVICEDESC, nullptr,
                                                                  description, sizeof description, nullptr);
    interfaces.push_back(std::move(found));
  }
  return interfaces;
}

OpenResult WindowsHidBackend::Open(const std::string& path) {
  std::unique_ptr<UnitLock> lock = UnitLock::Take(path);
  if (!lock) {
    OpenResult result = Refused(Traces(), EBUSY, path + " is in use by another program");
    result.inUse = true;
    return result;
  }
  UniqueHandle device(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (device.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return Refused(Traces(), EIO, "cannot open " + path + ": " + WindowsErrorText(error));
  }
  std::string why;
  const std::optional<ReportLengths> lengths = ReadLengths(device.get(), path, why);
  if (!lengths) return Refused(Traces(), EMSGSIZE, why);
  OpenResult result;
  result.device = std::make_shared<WindowsHidDevice>(device.release(), *lengths, std::move(lock), Traces());
  return result;
}

std::vector<HotplugEvent> WindowsHidBackend::ReadHotplugEvents() {
  std::lock_guard lock(mutex_);
  // Reset and emptied under the mutex that guards delivery, so a new event is either in this batch
  // or signals again afterwards. Resetting outside it could lose a wake-up.
  if (eventsWaiting_) ResetEvent(eventsWaiting_);
  return std::exchange(events_, {});
}

void* WindowsHidBackend::HotplugWaitHandle() const {
  // Runs once even when it fails: later calls return null and do not try again.
  std::call_once(watcherStarted_, [this] {
    const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!started || !eventsWaiting_) return;
    watcher_ = std::thread([this, started] { WatchDevices(started); });
    // Waits until WatchDevices has stored `window_`, so the check below sees the final outcome.
    // The watcher signals `started`, so it must not be closed earlier.
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started);
  });
  std::lock_guard lock(mutex_);
  return window_ ? eventsWaiting_ : nullptr;
}

// The watcher thread: a message-only window registered for the arrival and
// removal of HID interfaces, its messages pumped until the window closes.
void WindowsHidBackend::WatchDevices(HANDLE started) const {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WatcherProcedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kWatcherClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when already registered

  std::function<void(HotplugEvent)> deliver = [this](HotplugEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    SetEvent(eventsWaiting_);
  };
  HWND window = CreateWindowExW(0, kWatcherClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
  HDEVNOTIFY notification = nullptr;
  if (window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&deliver));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidClass_;
    notification = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (!notification) {
      Traces().TraceF("\nhid: no device notifications: %s\n", WindowsErrorText(GetLastError()).c_str());
      DestroyWindow(window);
      window = nullptr;
    }
  }
  {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  SetEvent(started);
  if (!window) return;

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  UnregisterDeviceNotification(notification);
}

}  // namespace tavix
