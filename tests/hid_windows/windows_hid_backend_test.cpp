// SPDX-License-Identifier: MIT
#include "channel/windows/windows_hid_backend.h"

#include <dbt.h>
#include <gtest/gtest.h>
#include <setupapi.h>

#include <cstring>
#include <memory>
#include <vector>

#include "channel/report_channel.h"
#include "channel/windows/hid_library.h"
#include "ports/messages.h"
#include "ports/window_ops.h"
#include "recording_window.h"
#include "session/device_scan.h"
#include "session/session.h"

namespace tavix::testing {
namespace {

// What WM_DEVICECHANGE carries for a device interface.
std::vector<std::uint8_t> InterfaceBroadcast(const wchar_t* name) {
  const std::size_t size = sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + (std::wcslen(name) + 1) * sizeof(wchar_t);
  std::vector<std::uint8_t> bytes(size);
  auto* message = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  message->dbcc_size = static_cast<DWORD>(size);
  message->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  std::memcpy(message->dbcc_name, name, (std::wcslen(name) + 1) * sizeof(wchar_t));
  return bytes;
}

TEST(WindowsHotplug, ArrivalAndRemovalOfAnInterfaceAreEvents) {
  const auto broadcast = InterfaceBroadcast(LR"(\\?\HID#VID_0483&PID_A1D3#7&2d3f)");
  const LPARAM data = reinterpret_cast<LPARAM>(broadcast.data());

  const auto added = HotplugEventOf(DBT_DEVICEARRIVAL, data);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->action, HotplugAction::Added);
  EXPECT_EQ(added->path, R"(\\?\HID#VID_0483&PID_A1D3#7&2d3f)");
  const auto removed = HotplugEventOf(DBT_DEVICEREMOVECOMPLETE, data);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->action, HotplugAction::Removed);

  EXPECT_FALSE(HotplugEventOf(DBT_DEVICEQUERYREMOVE, data));
  EXPECT_FALSE(HotplugEventOf(DBT_DEVNODES_CHANGED, 0));
  DEV_BROADCAST_HDR volume{sizeof volume, DBT_DEVTYP_VOLUME, 0};
  EXPECT_FALSE(HotplugEventOf(DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume)));
}

// The number of present HID interfaces, as SetupAPI lists them.
std::size_t PresentHidInterfaces() {
  GUID hidClass{};
  HidD_GetHidGuid(&hidClass);
  const HDEVINFO present = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (present == INVALID_HANDLE_VALUE) return 0;
  SP_DEVICE_INTERFACE_DATA listed{};
  listed.cbSize = sizeof listed;
  std::size_t count = 0;
  while (SetupDiEnumDeviceInterfaces(present, nullptr, &hidClass, static_cast<DWORD>(count), &listed)) ++count;
  SetupDiDestroyDeviceInfoList(present);
  return count;
}

// Under Wine there are HID interfaces of Wine's own at most, never a unit.
TEST(WindowsHidBackend, EnumerationRunsAndFindsNoUnit) {
  WindowsHidBackend backend;
  const std::vector<HidInterface> found = backend.Enumerate();
  EXPECT_EQ(found.size(), PresentHidInterfaces());  // every interface listed, none dropped
  for (const HidInterface& hid : found) {
    EXPECT_FALSE(hid.path.empty());
    EXPECT_NE(hid.vendorId, kTavixVendorId) << hid.path;
  }
  const OpenResult opened = backend.Open(R"(\\?\hid#vid_0483&pid_a1d3#absent#{4d1e55b2-f16f-11cf-88cb-001111000030})");
  EXPECT_FALSE(opened.device);
  EXPECT_FALSE(opened.inUse);
  EXPECT_NE(opened.reason.find("cannot open"), std::string::npos) << opened.reason;
}

TEST(WindowsHidBackend, AScanWithTheRealBackendShowsNoDevice) {
  RecordingWindow window;
  WindowsHidBackend backend;
  Session session;
  session.SetWindow(&window);
  session.SetBackend(&backend);
  ScanDevices(session);
  session.SetBackend(nullptr);
  EXPECT_EQ(session.scan.deviceCount, 0);
  EXPECT_TRUE(session.channel.DeviceHandle.IsNone());
  // The window waits for a unit: the note to connect one, nothing to press.
  EXPECT_EQ(window.message, kConnectNote);
  EXPECT_FALSE(window.enabled[Control::BrowseFile]);
  EXPECT_FALSE(window.enabled[Control::Upgrade]);
}

// The watcher's message-only window, found by its class as the system lists
// such windows.
HWND WatcherWindow() { return FindWindowExW(HWND_MESSAGE, nullptr, L"TavixHidHotplug", nullptr); }

TEST(WindowsHidBackend, HotplugWatcherStartsAndStopsCleanly) {
  auto backend = std::make_unique<WindowsHidBackend>();
  EXPECT_EQ(backend->HotplugFd(), -1);
  const HANDLE waiting = backend->HotplugWaitHandle();
  ASSERT_NE(waiting, nullptr) << "the device-notification window did not start";
  EXPECT_EQ(backend->HotplugWaitHandle(), waiting);  // started once
  EXPECT_EQ(WaitForSingleObject(waiting, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(backend->ReadHotplugEvents().empty());

  // An arrival as the system announces it to the watcher's window.
  const HWND window = WatcherWindow();
  ASSERT_NE(window, nullptr);
  const auto broadcast = InterfaceBroadcast(LR"(\\?\HID#VID_0483&PID_A1D3#7&2d3f)");
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(broadcast.data()));
  EXPECT_EQ(WaitForSingleObject(waiting, 0), WAIT_OBJECT_0);
  const std::vector<HotplugEvent> events = backend->ReadHotplugEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, HotplugAction::Added);
  EXPECT_EQ(events[0].path, R"(\\?\HID#VID_0483&PID_A1D3#7&2d3f)");
  EXPECT_EQ(WaitForSingleObject(waiting, 0), WAIT_TIMEOUT);  // read: nothing waits

  // Stopping ends the watcher's thread, which takes its window along.
  backend.reset();
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace tavix::testing
