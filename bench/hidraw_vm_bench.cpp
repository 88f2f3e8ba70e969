// SPDX-License-Identifier: MIT
// CMD_IDENTIFY and its answer through the report threads, hidraw, the
// kernel's HID core and uhid to the simulator program and back: from
// SendIdentify to the identity report showing in InputReport. Needs root and
// a kernel with uhid, so it runs inside the test VM:
//   cmake --build build --target hidraw_vm_bench_run
// boots it there with the simulator program (tests/vm/run_in_vm.sh; qemu and
// a static busybox needed, the kernel package fetched once).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/linux/linux_hid_backend.h"
#include "channel/report_channel.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "sim/sim_profile.h"

extern char** environ;

namespace tavix {
namespace {

using namespace std::chrono_literals;

// tavix-upgrade-sim serving one default unit through /dev/uhid, from its
// "ready" until the object goes.
class SimulatorProgram {
 public:
  SimulatorProgram() {
    std::ofstream(kProfilePath) << "{}";
    std::vector<std::string> words = {"tavix-upgrade-sim", "--uhid", kProfilePath};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[6] = {};
    ready_ = pid_ > 0 && read(out[0], ready, 6) == 6 && std::string(ready, 6) == "ready\n";
    close(out[0]);
  }
  ~SimulatorProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  SimulatorProgram(const SimulatorProgram&) = delete;
  SimulatorProgram& operator=(const SimulatorProgram&) = delete;

  bool Ready() const { return ready_; }

 private:
  static constexpr const char* kProfilePath = "/tmp/bench-profile.json";
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The kernel binds a new uhid device and makes its node a moment later.
std::optional<HidInterface> FindUnit(LinuxHidBackend& backend) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  do {
    for (const HidInterface& found : backend.Enumerate())
      if (found.vendorId == kTavixVendorId) return found;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void BM_IdentifyThroughHidraw(benchmark::State& state) {
  SimulatorProgram simulator;
  if (!simulator.Ready()) return state.SkipWithError("tavix-upgrade-sim did not start (not on PATH, or no /dev/uhid)");
  LinuxHidBackend backend;
  const std::optional<HidInterface> unit = FindUnit(backend);
  if (!unit) return state.SkipWithError("no hidraw node for the simulated unit");
  OpenResult opened = backend.Open(unit->path);
  if (!opened.device) return state.SkipWithError(opened.reason.c_str());
  ReportChannel channel;
  channel.Open(opened.device);
  channel.StartThreads();

  for (auto _ : state) {
    const RequestNumber request = SendIdentify(channel);
    AnswerWait wait(channel, AnswerWaitKind::Identification, 1.0, nullptr);
    if (wait.Run(request, IsIdentityAnswer) != WaitOutcome::Answered) {
      state.SkipWithError("the unit did not answer within the identification's wait");
      break;
    }
  }

  channel.Close();
}
BENCHMARK(BM_IdentifyThroughHidraw)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
}  // namespace tavix

BENCHMARK_MAIN();
