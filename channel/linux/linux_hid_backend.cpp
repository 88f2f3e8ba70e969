// SPDX-License-Identifier: MIT
#include "channel/linux/linux_hid_backend.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <charconv>
#include <memory>

#include "channel/linux/hidraw_device.h"

namespace tavix {
namespace {

struct DeviceUnref {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct EnumerateUnref {
  void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;

bool ParseHexField(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

// The node's path as the scan and the channel know it: the device node, or
// where the kernel names it when udev has not told us.
std::string NodePath(udev_device* device) {
  if (const char* node = udev_device_get_devnode(device)) return node;
  if (const char* name = udev_device_get_sysname(device)) return std::string("/dev/") + name;
  return {};
}

}  // namespace

bool ParseHidId(std::string_view hidId, std::uint16_t& vendorId, std::uint16_t& productId) {
  const std::size_t first = hidId.find(':');
  if (first == std::string_view::npos) return false;
  const std::size_t second = hidId.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  std::uint32_t bus = 0, vendor = 0, product = 0;
  if (!ParseHexField(hidId.substr(0, first), bus) ||
      !ParseHexField(hidId.substr(first + 1, second - first - 1), vendor) ||
      !ParseHexField(hidId.substr(second + 1), product) || vendor > 0xFFFF || product > 0xFFFF)
    return false;
  vendorId = static_cast<std::uint16_t>(vendor);
  productId = static_cast<std::uint16_t>(product);
  return true;
}

LinuxHidBackend::LinuxHidBackend() : udev_(udev_new()) {}

LinuxHidBackend::~LinuxHidBackend() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

std::vector<HidInterface> LinuxHidBackend::Enumerate() {
  std::vector<HidInterface> interfaces;
  if (!udev_) return interfaces;
  EnumeratePtr enumerate(udev_enumerate_new(udev_));
  if (!enumerate) return interfaces;
  udev_enumerate_add_match_subsystem(enumerate.get(), "hidraw");
  // Without a running udev daemon every device reports "not initialised";
  // the kernel's own attributes are all we need, so nothing is filtered on it.
  if (udev_enumerate_scan_devices(enumerate.get()) < 0) return interfaces;

  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    DevicePtr device(udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry)));
    if (!device) continue;
    HidInterface found;
    found.path = NodePath(device.get());
    if (found.path.empty()) continue;
    // The parent is owned by the child; no unref.
    if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device.get(), "hid", nullptr)) {
      if (const char* hidId = udev_device_get_property_value(hid, "HID_ID"))
        ParseHidId(hidId, found.vendorId, found.productId);
      const char* name = udev_device_get_property_value(hid, "HID_NAME");
      found.descriptionReadable = name != nullptr && *name != '\0';
    }
    interfaces.push_back(std::move(found));
  }
  return interfaces;
}

OpenResult LinuxHidBackend::Open(const std::string& path) { return OpenHidraw(path, Traces()); }

int LinuxHidBackend::HotplugFd() {
  if (!monitor_ && udev_) {
    // The udev daemon relays an event once it has applied its rules (the
    // node's access rights among them), so it is the source of choice. Where
    // no daemon runs, nothing would ever come from it: listen to the
    // kernel's own events instead.
    const bool daemonRuns = access("/run/udev/control", F_OK) == 0;
    const char* source = daemonRuns ? "udev" : "kernel";
    udev_monitor* monitor = udev_monitor_new_from_netlink(udev_, source);
    if (!monitor) return -1;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      udev_monitor_unref(monitor);
      return -1;
    }
    const int fd = udev_monitor_get_fd(monitor);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    monitor_ = monitor;
    hotplugSource_ = source;
  }
  return monitor_ ? udev_monitor_get_fd(monitor_) : -1;
}

std::vector<HotplugEvent> LinuxHidBackend::ReadHotplugEvents() {
  std::vector<HotplugEvent> events;
  if (!monitor_) return events;
  // Returns null once the socket is drained.
  while (udev_device* received = udev_monitor_receive_device(monitor_)) {
    DevicePtr device(received);
    const char* action = udev_device_get_action(device.get());
    if (!action) continue;
    const std::string_view what(action);
    // A removed node has lost its HID_ID; its node path still names it.
    if (what == "add")
      events.push_back({HotplugAction::Added, NodePath(device.get())});
    else if (what == "remove")
      events.push_back({HotplugAction::Removed, NodePath(device.get())});
  }
  return events;
}

}  // namespace tavix
