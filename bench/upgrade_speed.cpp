// SPDX-License-Identifier: MIT
// Whole upgrades (OnUpgrade: announcement, composition, start request and
// every block) of a two-image file against the simulated unit with
// "usb-full-speed" timing, through the real report channel threads, one
// after the other in one process. Prints each run's time per block beside
// the model's own sum, and the processor time as a share of the run's
// time. Needs no benchmark library, so the Windows build has it too: run
// it under one Wine session kept alive, so that Wine's start-up is not
// counted.
//
//   upgrade_speed [--no-timing] [RUNS [IMAGE_BYTES]]   (3 runs of 1,024,000 bytes by default)
//
// --no-timing: the unit answers at once, so the time per block is what the
// channel's threads and waits cost alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "bench/upgrade_setup.h"
#include "sim/sim_timing.h"

namespace {

using Clock = std::chrono::steady_clock;

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavix;
  const bool timed = !(argc > 1 && std::string_view(argv[1]) == "--no-timing");
  if (!timed) --argc, ++argv;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const long bytes = argc > 2 ? std::atol(argv[2]) : 1'024'000;
  if (runs < 1 || bytes < 2'000) {
    std::fprintf(stderr, "usage: upgrade_speed [--no-timing] [RUNS [IMAGE_BYTES]]\n");
    return 2;
  }
  // The split of the sample upgrade bench: 600,000 of 1,024,000 bytes for the mother image.
  const auto mother = static_cast<std::uint32_t>(bytes * 600 / 1024);
  const auto slave = static_cast<std::uint32_t>(bytes) - mother;

  UpgradeSetup setup(timed ? SimTiming::UsbFullSpeed : SimTiming::None, mother, slave);
  double sum = 0;
  double best = 0;
  for (int run = 1; run <= runs; ++run) {
    const auto start = Clock::now();
    const double cpuStart = ProcessCpuSeconds();
    if (!setup.Run()) {
      std::fprintf(stderr, "run %d: the upgrade failed\n", run);
      return 1;
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // The model's sum: the announcement (one request, no flash work), the
    // start request with its erase, and every block.
    const auto model = timed ? UsbFullSpeedTransferTime(setup.Blocks()) + BusTime(1024) + kAnswerLatency
                             : std::chrono::microseconds{0};
    const double blocks = setup.Blocks();
    const double msPerBlock = wall / blocks * 1e3;
    std::printf("run %d: %u blocks in %.3f s: %.3f ms per block (model %.3f), processor %.1f %%\n", run, setup.Blocks(),
                wall, msPerBlock, std::chrono::duration<double, std::milli>(model).count() / blocks, cpu / wall * 100);
    std::fflush(stdout);
    sum += msPerBlock;
    if (run == 1 || msPerBlock < best) best = msPerBlock;
  }
  std::printf("ms per block: mean %.3f, best %.3f over %d runs\n", sum / runs, best, runs);
  return 0;
}
