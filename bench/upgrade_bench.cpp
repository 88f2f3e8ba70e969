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

#include <chrono>
#include <ctime>

#include "bench/upgrade_setup.h"
#include "sim/sim_timing.h"

namespace tavix {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMotherSize = 600'000;
constexpr std::uint32_t kSlaveSize = 424'000;  // 1,024,000 bytes in all

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_UpgradeNoTiming(benchmark::State& state) {
  UpgradeSetup setup(SimTiming::None, kMotherSize, kSlaveSize);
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
  UpgradeSetup setup(SimTiming::UsbFullSpeed, kMotherSize, kSlaveSize);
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
