// SPDX-License-Identifier: MIT
#include "session/device_scan.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <utility>

#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "ports/text.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "session/identification.h"
#include "session/session.h"

namespace tavix {
namespace {

// TRANSLATORS: the entry of a unit whose name could not be read. The second
// text ends in a blank and a line break: keep both.
constexpr const char* kNameUndescribed = N_("Add the name of the device.");
constexpr const char* kMultipleDevices = N_("Multiple devices are attached \n");

unsigned char Folded(char c) { return static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c))); }

// The order of a sorted list box: case-insensitive text order.
bool SortsBefore(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Folded(x) < Folded(y); });
}

// The index the remembered choice has in the new device list, else the first
// entry. Only the same path counts: a device node's name can begin with
// another's (/dev/hidraw1, /dev/hidraw10), and a unit that has gone must not
// hand its choice to whichever node happens to extend its name.
int RestoredChoice(const DeviceLists& lists, const std::string& remembered) {
  if (lists.paths.empty()) return -1;
  if (!remembered.empty()) {
    const auto found = std::find(lists.paths.begin(), lists.paths.end(), remembered);
    if (found != lists.paths.end()) return static_cast<int>(found - lists.paths.begin());
  }
  return 0;
}

// The path of the unit the name list has selected, or empty.
std::string ChosenPath(const DeviceLists& lists) {
  const bool chosen = lists.selection >= 0 && static_cast<std::size_t>(lists.selection) < lists.paths.size();
  return chosen ? lists.paths[static_cast<std::size_t>(lists.selection)] : std::string();
}

void TraceOpenFailure(const Tracer& trace, const std::string& path, const OpenResult& result) {
  if (result.error == EACCES) {
    // The node belongs to root until the packaged udev rule grants the
    // logged-in user access; the rule applies to units plugged in after it.
    trace.TraceF("\ntovin cannot open %s: permission denied; install the udev rule 70-tavix-upgrade.rules and re-plug "
           "the unit\n",
           path.c_str());
    return;
  }
  const std::string reason = result.reason.empty() ? "cannot open " + path : result.reason;
  trace.TraceF("\ntovin %s\n", reason.c_str());
}

// Records how the scan numbered `number` ended, unless a scan begun after
// it (inside its automatic file check's wait) has ended since: that one saw
// the units later.
void EndScan(Session& session, std::uint64_t number, ScanOutcome outcome) {
  if (session.scan.scansBegun == number) session.scan.outcome = outcome;
}

void RunScan(Session& session, ReadyStep next) {
  const std::uint64_t number = ++session.scan.scansBegun;
  session.scan.deviceCount = 0;
  int verdict = 0;

  // The choice is remembered by its path as the backend spells it; paths are
  // never upper-cased here, since Linux device nodes are case-sensitive.
  const std::string remembered = ChosenPath(session.scan.lists);

  session.scan.lists = DeviceLists{};

  // Units are recognised by the ids the backend reports: Linux device paths
  // carry no vendor or product marker.
  std::vector<std::pair<std::string, std::string>> units;  // path, display text
  if (HidBackend* backend = session.Backend()) {
    for (const HidInterface& hid : backend->Enumerate()) {
      if (hid.vendorId != kTavixVendorId) continue;
      if (IsTavixUnit(hid.vendorId, hid.productId)) {
        units.emplace_back(hid.path, hid.descriptionReadable ? kDeviceConnectedText : kNameUndescribed);
        ++session.scan.deviceCount;
      } else {
        session.Ui().ShowMessage(kIncompatibleHardwareText);
        verdict = INCOMPATIBLE;
      }
    }
  }

  // Both hidden lists are sorted lists; the display text travels with its
  // path so that an index names the same unit in both.
  std::stable_sort(units.begin(), units.end(),
                   [](const auto& a, const auto& b) { return SortsBefore(a.first, b.first); });
  for (auto& [path, name] : units) {
    session.scan.lists.paths.push_back(std::move(path));
    session.scan.lists.names.push_back(std::move(name));
  }

  session.scan.lists.selection = RestoredChoice(session.scan.lists, remembered);
  // Each name is a catalog text: "Tavix is connected" or the prompt to add one.
  std::vector<Text> names;
  for (const std::string& name : session.scan.lists.names) names.push_back(Text::Of(name));
  session.Ui().ShowDeviceLists(session.scan.lists.paths, names, session.scan.lists.selection);

  OpenSelectedDevice(session);

  ScanOutcome outcome = ScanOutcome::NoUnit;
  if (session.scan.lists.paths.empty()) {
    ShowNoDevice(session, verdict);
    outcome = verdict == INCOMPATIBLE ? ScanOutcome::ForeignInterface : ScanOutcome::NoUnit;
  } else if (session.scan.chosenUnitInUse) {
    // Another program (a window, the demo, a CLI) is working with the unit:
    // not a single report goes to it from here.
    ShowUnitInUse(session);
    outcome = ScanOutcome::UnitInUse;
  } else {
    const bool opened = !session.channel.DeviceHandle.IsNone();
    outcome = IdentifyDevice(session, next);
    // Nothing reached a unit that was not opened: its silence says only that.
    if (!opened && outcome == ScanOutcome::Silent) outcome = ScanOutcome::NotOpened;
  }

  if (session.scan.deviceCount > 1 && !session.unit.stoppedAtTag) {
    session.Ui().ShowWarningBox(kMultipleDevices);
    session.Ui().ErrorBeep();
    outcome = ScanOutcome::MultipleUnits;
  }
  EndScan(session, number, outcome);
}

}  // namespace

void ScanDevices(Session& session) { RunScan(session, ReadyStep::AutomaticFileCheck); }

void ScanAndIdentify(Session& session) { RunScan(session, ReadyStep::Nothing); }

void OpenSelectedDevice(Session& session) {
  // Paths are taken whole, however long: nothing here copies them into a
  // fixed buffer.
  const std::string path = ChosenPath(session.scan.lists);

  session.scan.chosenUnitInUse = false;
  HidBackend* backend = session.Backend();
  if (path.empty() || backend == nullptr) {
    // No unit: the channel goes idle; the old device is released here.
    session.channel.DeviceHandle.Replace(nullptr);
    return;
  }

  OpenResult opened = backend->Open(path);
  session.scan.chosenUnitInUse = opened.inUse;
  if (!opened.device) {
    TraceOpenFailure(session.trace, path, opened);
    // The identification that follows sends nothing and ends in its time-out;
    // DeviceCaps keeps the lengths of the unit opened before.
    session.channel.DeviceHandle.Replace(nullptr);
    return;
  }

  // The previous device is released once no report thread still uses it;
  // the new one's lengths are stored before it is published.
  session.channel.Open(std::move(opened.device));
}

}  // namespace tavix
