#include "cli/unit_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

#include "app/trace.h"
#include "cli/console_platform.h"
#include "cli/interrupt_watch.h"
#include "hid/device_scan.h"
#include "hid/platform_backend.h"
#include "hid/report_channel.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

namespace tavix::cli {
namespace {

// Passes everything to the real backend and remembers how the last open
// went, so the front end can tell a unit it may not open from one that is
// silent.
class OpenWatch final : public HidBackend {
 public:
  explicit OpenWatch(HidBackend& inner) : inner_(inner) {}

  std::vector<HidInterface> Enumerate() override { return inner_.Enumerate(); }
  OpenResult Open(const std::string& path) override {
    OpenResult result = inner_.Open(path);
    std::lock_guard lock(mutex_);
    lastPath_ = path;
    lastError_ = result.device ? 0 : (result.error != 0 ? result.error : -1);
    lastReason_ = result.reason;
    return result;
  }
  int HotplugFd() override { return inner_.HotplugFd(); }
  std::vector<HotplugEvent> ReadHotplugEvents() override { return inner_.ReadHotplugEvents(); }

  // 0 when the last open succeeded (or none was made), else its errno (-1
  // when the backend gave none).
  int LastError(std::string& path, std::string& reason) const {
    std::lock_guard lock(mutex_);
    path = lastPath_;
    reason = lastReason_;
    return lastError_;
  }

 private:
  HidBackend& inner_;
  mutable std::mutex mutex_;
  std::string lastPath_;
  std::string lastReason_;
  int lastError_ = 0;
};

void PrintOpenFailure(const std::string& path, int error, const std::string& reason) {
  if (error == EACCES || error == EPERM) {
    std::cerr << "tavix-upgrade-cli: a Tavix unit is attached at " << path
              << ", but this user may not open it (permission denied).\n"
                 "Grant access with the udev rule that comes with the utility, then re-plug the unit:\n"
                 "  sudo cp packaging/70-tavix-upgrade.rules /etc/udev/rules.d/\n"
                 "    (installed packages put it in /lib/udev/rules.d already)\n"
                 "  sudo udevadm control --reload\n"
                 "  unplug the unit and plug it in again in upgrade mode\n";
    return;
  }
  std::cerr << "tavix-upgrade-cli: a Tavix unit is attached at " << path << ", but it cannot be opened: "
            << (reason.empty() ? std::string(error > 0 ? std::strerror(error) : "unknown error") : reason) << "\n";
}

}  // namespace

struct UnitSession::Backends {
  std::unique_ptr<SimBackend> sim;
  std::unique_ptr<HidBackend> platform;
  std::unique_ptr<OpenWatch> watch;
};

std::unique_ptr<UnitSession> UnitSession::Start(const UnitOptions& options, std::string& error) {
  std::unique_ptr<UnitSession> session(new UnitSession);
  session->options_ = options;
  session->backends_ = std::make_unique<Backends>();
  Backends& backends = *session->backends_;

  SimProfile profile;
  if (options.simulate && !options.profile.empty()) {
    SimProfileLoad load = LoadSimProfile(options.profile);
    if (!load.profile) {
      error = "simulation profile " + options.profile + ": " + load.error;
      return nullptr;
    }
    profile = std::move(*load.profile);
  }

  if (options.trace) {
    SetTraceSink([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    });
  }

  InstallInterruptWatch();
  const ConsoleFormat format = options.json ? ConsoleFormat::Json : ConsoleFormat::Plain;
  session->window_ = std::make_unique<ConsoleWindow>(format, stdout, IsTerminal(stdout));
  InstallWindow(session->window_.get());

  NewThreadsIgnoreInterrupts quiet;
  HidBackend* inner = nullptr;
  if (options.simulate) {
    backends.sim = std::make_unique<SimBackend>(profile);
    ApplyWaitScale(profile);
    if (!options.transcript.empty() && !backends.sim->RecordTranscript(options.transcript)) {
      error = "cannot write the transcript " + options.transcript;
      return nullptr;  // the destructor undoes what was set up
    }
    inner = backends.sim.get();
  } else {
    backends.platform = CreatePlatformBackend();
    inner = backends.platform.get();
  }
  backends.watch = std::make_unique<OpenWatch>(*inner);
  InstallBackend(backends.watch.get());
  StartReportThreads();
  return session;
}

UnitSession::~UnitSession() {
  StopReportThreads();
  InstallBackend(nullptr);
  InstallWindow(nullptr);
  if (backends_ && backends_->sim) backends_->sim->RecordTranscript({});
  if (options_.trace) SetTraceSink({});
  // From here Ctrl+C ends the program the ordinary way.
  RemoveInterruptWatch();
}

void UnitSession::Scan() {
  ScanDevices();
  if (deviceCount == 0 || !DeviceHandle.IsNone()) return;
  std::string path, reason;
  const int error = backends_->watch->LastError(path, reason);
  if (error != 0) PrintOpenFailure(path, error, reason);
}

bool UnitSession::Finish() {
  if (!backends_->sim || options_.receivedDir.empty()) return true;
  if (backends_->sim->UnitCount() == 0) {
    std::cerr << "tavix-upgrade-cli: no simulated unit, so no received images to write\n";
    return false;
  }
  std::string why;
  if (!backends_->sim->WriteReceivedImages(options_.receivedDir, 0, &why)) {
    std::cerr << "tavix-upgrade-cli: cannot write the received images to " << options_.receivedDir << ": " << why
              << "\n";
    return false;
  }
  return true;
}

}  // namespace tavix::cli
