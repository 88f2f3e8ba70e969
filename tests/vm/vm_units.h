// SPDX-License-Identifier: MIT
#pragma once
// Helpers of the tests that run inside the test VM: waiting for a unit's
// hidraw node, and the simulator program as a process of its own.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/linux/linux_hid_backend.h"
#include "sim/sim_profile.h"

extern char** environ;

namespace tavix::vm {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint16_t kProductA1D3 = 0xA1D3;

// The kernel binds a new uhid device and makes its node a moment later.
inline std::optional<HidInterface> WaitForInterface(LinuxHidBackend& backend, std::uint16_t productId,
                                                    std::chrono::milliseconds within = 3000ms) {
  const auto deadline = Clock::now() + within;
  do {
    for (const HidInterface& found : backend.Enumerate())
      if (found.vendorId == kTavixVendorId && found.productId == productId) return found;
    std::this_thread::sleep_for(20ms);
  } while (Clock::now() < deadline);
  return std::nullopt;
}

// The simulator program as the end-to-end tests run it: a process of its
// own, on the bus from "ready" until it is told to stop.
class SimulatorProcess {
 public:
  explicit SimulatorProcess(const std::string& profileJson, std::vector<std::string> options = {}) {
    std::ofstream(kProfilePath) << profileJson;
    std::vector<std::string> words = {"tavix-upgrade-sim", "--uhid", kProfilePath};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0)
        << "tavix-upgrade-sim not on PATH";
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[6] = {};
    EXPECT_EQ(read(out[0], ready, 6), 6);
    EXPECT_EQ(std::string(ready, 6), "ready\n");
    close(out[0]);
  }
  ~SimulatorProcess() {
    if (pid_ > 0) Terminate();
  }
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // SIGTERM; returns the wait status.
  int Terminate() {
    kill(pid_, SIGTERM);
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  static constexpr const char* kProfilePath = "/tmp/vm-profile.json";
  pid_t pid_ = -1;
};

}  // namespace tavix::vm
