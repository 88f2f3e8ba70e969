// SPDX-License-Identifier: MIT
// The start and end every window front end goes through, without a toolkit:
// the application's order (lock, services, backend, window; at the end the
// unit let go before the backend), the window's initialisation (device
// events, threads, window operations, boxes, "No last status.", the first
// scan), and device events reaching the scan through the hotplug wake-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/hid_backend.h"
#include "ports/messages.h"
#include "recording_window.h"
#include "scan_fixture.h"
#include "session/session.h"
#include "session/window_start.h"
#include "sim/sim_backend.h"

namespace tavix::testing {
namespace {

// The simulated bus, and what it finds when it goes: whether it is still
// the installed backend, and whether a device it opened is still held.
class WatchedBackend : public SimBackend {
 public:
  struct Seen {
    const Session* session = nullptr;  // the one that uses the backend
    bool installed = true;
    bool deviceHeld = true;
  };
  WatchedBackend(SimProfile profile, Seen& seen) : SimBackend(std::move(profile)), seen_(seen) {}
  ~WatchedBackend() override {
    seen_.installed = seen_.session && seen_.session->Backend() == this;
    seen_.deviceHeld = !opened_.expired();
  }
  OpenResult Open(const std::string& path) override {
    OpenResult result = SimBackend::Open(path);
    opened_ = result.device;
    return result;
  }

 private:
  Seen& seen_;
  std::weak_ptr<HidDevice> opened_;
};

struct ScriptedShell : ApplicationShell {
  bool firstCopy = true;
  bool servicesStart = true;
  std::vector<std::string> steps;
  std::function<void(Session&)> window;

  bool TakeInstanceLock() override {
    steps.push_back("lock");
    return firstCopy;
  }
  bool StartPlatformServices() override {
    steps.push_back("services");
    return servicesStart;
  }
  void RunMainWindow(Session& session) override {
    steps.push_back(session.Backend() ? "window on the backend" : "window without a backend");
    if (window) window(session);
  }
};

SimProfile OneUnit() {
  SimProfile profile;
  profile.units.assign(1, SimUnitProfile{});
  return profile;
}

TEST(WindowApplication, ASecondCopyOrAFailedServiceNeverMakesTheBackend) {
  struct Case {
    bool firstCopy;
    bool servicesStart;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {false, true, {"lock"}},
      {true, false, {"lock", "services"}},
      {true, true, {"lock", "services", "window on the backend"}},
  };
  for (const Case& c : cases) {
    int made = 0;
    ScriptedShell shell;
    shell.firstCopy = c.firstCopy;
    shell.servicesStart = c.servicesStart;
    {
      WindowApplication app([&]() -> std::unique_ptr<HidBackend> {
        ++made;
        return std::make_unique<SimBackend>(OneUnit());
      });
      EXPECT_FALSE(app.InitInstance(shell));
    }
    EXPECT_EQ(shell.steps, c.steps);
    EXPECT_EQ(made, c.steps.size() == 3 ? 1 : 0);
  }
}

// The window ran a scan (the unit is open, the threads run): when the
// application goes, the unit is let go and the backend uninstalled before
// the backend itself goes.
TEST(WindowApplication, TheUnitIsLetGoBeforeTheBackendGoes) {
  WatchedBackend::Seen seen;
  ScriptedShell shell;
  bool opened = false;
  shell.window = [&](Session& running) {
    seen.session = &running;
    running.channel.StartThreads();
    running.channel.DeviceHandle.Replace(running.Backend()->Open(SimBackend::UnitPath(0)).device);
    opened = !running.channel.DeviceHandle.IsNone();
  };
  {
    WindowApplication app([&]() -> std::unique_ptr<HidBackend> {
      return std::make_unique<WatchedBackend>(OneUnit(), seen);
    });
    app.InitInstance(shell);
  }
  ASSERT_TRUE(opened);
  EXPECT_FALSE(seen.installed);
  EXPECT_FALSE(seen.deviceHeld);
}

// A shell that writes its steps into the window's log, between the window
// operations.
class LoggingShell : public DialogShell {
 public:
  explicit LoggingShell(RecordingWindow& window) : window_(window) {}
  Window& CreateRunTimeControls() override {
    window_.log.push_back("shell: run-time controls");
    return window_;
  }
  void AfterFirstScan() override { window_.log.push_back("shell: after the scan"); }

 private:
  RecordingWindow& window_;
};

// The boxes of threads that could not be made come once the window's
// operations are installed, before "No last status." and the first scan.
TEST(InitDialog, KeepsTheWindowsStartOrder) {
  SimBackend sim(OneUnit());
  RecordingWindow window;
  LoggingShell shell(window);
  {
    Session session;
    session.SetWaitScale(0.05);
    session.SetBackend(&sim);
    session.channel.SetThreadStarter(
        [](std::function<void()>) -> std::thread { throw std::system_error(EAGAIN, std::generic_category()); });
    InitDialog(session, shell);
    session.channel.DeviceHandle.Replace(nullptr);
  }

  // The scan's messages stand as one line: the scan ran there.
  std::vector<std::string> order;
  for (const std::string& line : window.log) {
    if (line.rfind("shell:", 0) == 0 || line.rfind("ShowWarningBox", 0) == 0 ||
        line.rfind("ShowLastStatus", 0) == 0 || line == "SetFocus: DeviceStatus")
      order.push_back(line.substr(0, line.find(" (")));
    else if (line.rfind("ShowMessage", 0) == 0 && (order.empty() || order.back() != "scan"))
      order.push_back("scan");
  }
  EXPECT_EQ(window.deviceListPaths, std::vector<std::string>{SimBackend::UnitPath(0)});
  EXPECT_EQ(order, (std::vector<std::string>{
                       "shell: run-time controls",
                       "ShowWarningBox: Error occured when creating Read thread",
                       "ShowWarningBox: Error occured when creating Write thread",
                       "ShowLastStatus: No last status.",
                       "SetFocus: DeviceStatus",
                       "scan",
                       "shell: after the scan",
                   }));
}

using HotplugWakeTest = ScanTest;

// A removal leaves the window waiting for a unit, an arrival identifies it
// again. While an
// upgrade runs, the events are taken and dropped, not kept for later.
TEST_F(HotplugWakeTest, EachWaitingEventIsAScanUnlessAnUpgradeRuns) {
  SimBackend& sim = Plug(OneUnit());
  ScanDevices(session);
  ASSERT_EQ(window.fields[Field::DeviceStatus], "Tavix is connected");

  sim.Unplug(0);
  OnHotplugWake(session);
  EXPECT_EQ(window.message, kConnectNote);
  EXPECT_EQ(window.fields[Field::DeviceStatus], "");
  sim.Replug(0);
  OnHotplugWake(session);
  EXPECT_EQ(window.fields[Field::DeviceStatus], "Tavix is connected");

  const ActivityScope transferring(session, Activity::Transferring);
  sim.Unplug(0);
  window.log.clear();
  OnHotplugWake(session);
  EXPECT_TRUE(window.log.empty());
  EXPECT_TRUE(sim.ReadHotplugEvents().empty());
}

// Two sessions in one process, each with its own window, units, waits and
// trace (two windows of one program, or a test beside a window): neither
// sees the other's.
TEST(Session, TwoSessionsKeepTheirPortsApart) {
  struct Side {
    Session session;
    RecordingWindow window;
    std::vector<std::string> trace;
    std::unique_ptr<SimBackend> sim;
  };
  Side a, b;
  const auto attach = [](Side& side, const std::string& serial, double scale) {
    SimUnitProfile unit;
    unit.serial = serial;
    side.sim = std::make_unique<SimBackend>(SimProfile{{unit}, {}, scale});
    side.session.SetWindow(&side.window);
    side.session.SetBackend(side.sim.get());
    side.session.SetWaitScale(scale);
    side.session.trace.SetSink([&side](std::string_view line) { side.trace.emplace_back(line); });
    side.session.channel.StartThreads();
  };
  attach(a, "SNAAAAAA", 2.0);
  attach(b, "SNBBBBBB", 3.0);
  ScanDevices(a.session);
  ScanDevices(b.session);

  EXPECT_EQ(a.window.fields[Field::DeviceSerialNo], "SNAAAAAA");
  EXPECT_EQ(b.window.fields[Field::DeviceSerialNo], "SNBBBBBB");
  EXPECT_EQ(a.session.WaitScale(), 2.0);
  EXPECT_EQ(b.session.WaitScale(), 3.0);
  // The two scans trace the same lines, each into its own session's sink
  // only (one sink for both would hold them twice).
  EXPECT_FALSE(a.trace.empty());
  EXPECT_EQ(a.trace, b.trace);
  for (Side* side : {&a, &b}) side->session.channel.Close();
}

}  // namespace
}  // namespace tavix::testing
