// SPDX-License-Identifier: MIT
// A full upgrade run (OnUpgrade: announcement, composition through
// final.bin, start request and every block) of a 1,024,000-byte image
// against the simulated unit, through the real report channel threads.
//
// BM_UpgradeNoTiming: the unit answers at once; the figures are the time
// and the process's processor time (all threads) per block.
// BM_UpgradeUsbFullSpeed: the unit plays full-speed USB bus and flash
// times; the figures compare the run's time with the model's own sum for
// the same requests, and give the processor time as a share of the time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "ports/window_ops.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/identification.h"
#include "session/image_transfer.h"
#include "session/session.h"
#include "session/upgrade_run.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_timing.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMotherSize = 600'000;
constexpr std::uint32_t kSlaveSize = 424'000;  // 1,024,000 bytes in all

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One unit opened into the channel, a firmware file selected and the
// identity a connect sequence leaves, in a working directory of its own.
class UpgradeSetup {
 public:
  explicit UpgradeSetup(SimTiming timing) : backend_(MakeProfile(timing)) {
    previousDir_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("tavix-upgrade-bench-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);

    FirmwareFileRecipe recipe;
    recipe.images[0].claimedSize = kMotherSize;
    recipe.images[1].claimedSize = kSlaveSize;
    WriteFileBytes(dir_ / "firmware.bin", BuildFirmwareFile(recipe));
    session_.file.selectedPath = (dir_ / "firmware.bin").string();
    session_.file.side1Version = session_.file.side2Version = session_.file.fileVersionText = recipe.version1;

    InstallWindow(nullptr);
    OpenResult opened = backend_.Open(SimBackend::UnitPath(0));
    session_.channel.DeviceCaps.InputReportByteLength = opened.device->Lengths().input;
    session_.channel.DeviceCaps.OutputReportByteLength = opened.device->Lengths().output;
    session_.channel.DeviceHandle.Replace(opened.device);
    session_.channel.StartThreads();
    session_.unit.DeviceIdentity.serialNumber = "SN000123";
    session_.unit.DeviceIdentity.softwareVersion = "01.02.03";
    session_.unit.DeviceIdentity.motherType = 1;
    session_.unit.DeviceIdentity.slaveType = 1;
    session_.scan.deviceCount = 1;
  }

  ~UpgradeSetup() {
    session_.channel.StopThreads();
    session_.channel.DeviceHandle.Replace(nullptr);
    fs::current_path(previousDir_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // One run; false unless the unit rebuilt both images whole.
  bool Run() {
    session_.unit.deviceReady = true;  // the success path leaves the window waiting for a unit
    OnUpgrade(session_);
    bool whole = false;
    backend_.InspectUnit(0, [&](const SimulatedUnit& unit) {
      whole = unit.MotherImage().size() == kMotherSize && unit.SlaveImage().size() == kSlaveSize;
      blocks_ = unit.BlocksReceived();
    });
    return whole && session_.transfer.transferFailed == 0;
  }

  std::uint32_t Blocks() const { return blocks_; }

 private:
  static SimProfile MakeProfile(SimTiming timing) {
    SimProfile profile;
    profile.units[0].timing = timing;
    return profile;
  }

  SimBackend backend_;
  Session session_;
  fs::path dir_;
  fs::path previousDir_;
  std::uint32_t blocks_ = 0;
};

void BM_UpgradeNoTiming(benchmark::State& state) {
  UpgradeSetup setup(SimTiming::None);
  double wall = 0;
  double cpu = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    if (!setup.Run()) state.SkipWithError("the upgrade failed");
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
    ++runs;
  }
  const double blocks = static_cast<double>(setup.Blocks()) * static_cast<double>(runs);
  state.counters["blocks"] = setup.Blocks();
  state.counters["ms_per_block"] = wall / blocks * 1e3;
  state.counters["cpu_ms_per_block"] = cpu / blocks * 1e3;
}
BENCHMARK(BM_UpgradeNoTiming)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_UpgradeUsbFullSpeed(benchmark::State& state) {
  UpgradeSetup setup(SimTiming::UsbFullSpeed);
  double wall = 0;
  double cpu = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    if (!setup.Run()) state.SkipWithError("the upgrade failed");
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - start).count();
  }
  // The model's sum: the start request with its erase and every block,
  // plus the announcement (one request, no flash work) that precedes them.
  const auto model = UsbFullSpeedTransferTime(setup.Blocks()) + BusTime(1024) + kAnswerLatency;
  const double modelSeconds = std::chrono::duration<double>(model).count() * static_cast<double>(state.iterations());
  state.counters["blocks"] = setup.Blocks();
  state.counters["model_s"] = modelSeconds / static_cast<double>(state.iterations());
  state.counters["time_vs_model"] = wall / modelSeconds;
  state.counters["cpu_share"] = cpu / wall;
}
BENCHMARK(BM_UpgradeUsbFullSpeed)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Iterations(1)->Repetitions(2)->ReportAggregatesOnly(false);

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
