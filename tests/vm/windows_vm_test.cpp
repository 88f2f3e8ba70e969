// SPDX-License-Identifier: MIT
// Both builds of tavix-upgrade-cli against one kind of unit on the kernel's
// HID bus, inside the test VM on this machine's own root (run_in_vm.sh
// --host-root, started by windows_vm_test.sh): the Windows build under Wine,
// whose bus driver enumerates the unit's hidraw node through udev and hands
// it to SetupAPI and hid.dll, and the Linux build through hidraw as the
// yardstick. Each runs the same scenarios; then the Windows build upgrades
// in a row, and both builds' time per block is printed (not asserted).
//
// Environment: TAVIX_WINDOWS_CLI, the .exe; WINEPREFIX, a prefix made on the
// host; tavix-upgrade-cli and tavix-upgrade-sim on PATH; udevd running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware_builder.h"
#include "tests/vm/vm_files.h"
#include "tests/vm/vm_units.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vm::Clock;
using vm::FileBytes;
using vm::HasLine;
using vm::kBlockTimeout;
using vm::kCompleted;
using vm::kFailureStatus;
using vm::kSuccessStatus;
using vm::SimulatorProcess;
using vm::Slurp;

constexpr const char* kInvalidFile = "Warning: Invalid File";
constexpr const char* kHeldBack = "hid: a report the HID class driver held back from the pending read";

// TAVIX_VM_WINDOWS_UPGRADES: more, when hunting a rare failure.
int WindowsUpgradesInARow() {
  const char* asked = std::getenv("TAVIX_VM_WINDOWS_UPGRADES");
  return asked ? std::max(1, std::atoi(asked)) : 20;
}

std::string Tail(const std::string& text, std::size_t lines) {
  std::size_t at = text.size();
  for (std::size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos ? text : text.substr(at + 1);
}

// One build of the CLI: the words that start it.
struct Build {
  std::string name;
  std::vector<std::string> command;
};

Build LinuxBuild() { return {"Linux", {"tavix-upgrade-cli"}}; }

Build WindowsBuild() {
  const char* exe = std::getenv("TAVIX_WINDOWS_CLI");
  return {"Windows", {"wine", exe ? exe : "tavix-upgrade-cli.exe"}};
}

struct CliRun {
  bool exited = false;  // false: ended by a signal, or killed as hung
  int exitCode = -1;
  std::string out;  // read through a pipe, so that Wine writes no escape codes
  std::string err;
  // The time per block of the transfer, from the times the progress events
  // (--json) reached the pipe; 0 without two of them.
  double msPerBlock = 0;
};

// Runs one command of `build` in `dir`; a run longer than `limit` is killed
// and counts as hung. Stdout is read as it comes, so that each --json event
// has the time it arrived.
CliRun RunCli(const Build& build, const std::vector<std::string>& args, const fs::path& dir,
              std::chrono::seconds limit = 60s) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& word : build.command) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  CliRun run;
  std::string pending;
  struct Progress {
    Clock::time_point at;
    int block;
  };
  std::vector<Progress> progress;
  const auto takeLines = [&](Clock::time_point at) {
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end + 1);
      run.out += line;
      if (line.find("\"event\":\"progress\"") == std::string::npos) continue;
      const auto event = nlohmann::json::parse(line, nullptr, false);
      if (event.is_discarded()) continue;
      progress.push_back({at, event.value("block", 0)});
    }
  };
  // Until the pipe ends: Wine's own background processes do not hold it,
  // since the session's were started before (WineSession).
  const auto deadline = Clock::now() + limit;
  bool killed = false;
  for (char chunk[4096];;) {
    pollfd readable{out[0], POLLIN, 0};
    if (poll(&readable, 1, 100) > 0) {
      const ssize_t got = read(out[0], chunk, sizeof chunk);
      if (got <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(got));
      takeLines(Clock::now());
    }
    if (!killed && Clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << build.name << " tavix-upgrade-cli did not finish within " << limit.count() << " s";
    }
    // A process the killed one started may still hold the pipe.
    if (killed && Clock::now() > deadline + 5s) break;
  }
  close(out[0]);
  run.out += pending;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.err = Slurp(dir / "stderr");
  if (progress.size() >= 2 && progress.back().block > progress.front().block) {
    const std::chrono::duration<double, std::milli> spent = progress.back().at - progress.front().at;
    run.msPerBlock = spent.count() / (progress.back().block - progress.front().block);
  }
  return run;
}

// One Wine session for the whole run: a persistent server and one program
// that lives until the end (cmd reading a pipe this process holds), so that
// Wine's services, its HID bus among them, start once and keep their list
// of devices up to date in the background.
constexpr const char* kServicesLog = "/tmp/wine-services.log";

// Lists the units with `build` until it lists the one unit (`present`) or
// none, or `within` runs out; false then, with the last listing in `last`.
bool WaitForListing(const Build& build, const fs::path& dir, bool present, std::chrono::seconds within,
                    CliRun* last = nullptr) {
  const auto deadline = Clock::now() + within;
  CliRun run;
  do {
    run = RunCli(build, {"list", "--json"}, dir);
    const auto listed = nlohmann::json::parse(run.out, nullptr, false);
    if (!listed.is_discarded() && listed.contains("units")) {
      const auto& units = listed["units"];
      if (present ? units.size() == 1 && units[0]["serial"] == "SN000123" : units.empty()) return true;
    }
    std::this_thread::sleep_for(200ms);
  } while (Clock::now() < deadline);
  if (last) *last = run;
  return false;
}

class WineSession : public testing::Environment {
 public:
  void SetUp() override {
    std::system("wineserver -p");
    // Wine's first program brings its services up (under emulation the
    // longest wait of the run); they inherit its output, which goes to the
    // log a failed wait for the unit shows.
    const auto started = Clock::now();
    // Their errors are kept (TAVIX_VM_SERVICES_WINEDEBUG: other channels).
    const char* channels = std::getenv("TAVIX_VM_SERVICES_WINEDEBUG");
    const std::string first = "WINEDEBUG=" + std::string(channels ? channels : "-all,err+all") +
                              " wine cmd.exe /c ver </dev/null >" + kServicesLog + " 2>&1";
    std::system(first.c_str());
    std::printf("[ wine     ] session up in %.1f s\n", std::chrono::duration<double>(Clock::now() - started).count());
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    holder_ = fork();
    if (holder_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(in[0], STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("wine", "wine", "cmd.exe", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    input_ = in[1];
    WaitForHidBus();
  }
  void TearDown() override {
    if (input_ >= 0) close(input_);  // cmd ends at the end of its input
    if (holder_ > 0) waitpid(holder_, nullptr, 0);
    std::system("wineserver -k");
  }

 private:
  // Wine's HID bus starts in the background after the services: a unit
  // that comes and goes while it starts can be missed for good. So, before
  // any test, one unit is plugged in until the Windows build lists it
  // (plugged in afresh should it be missed), then pulled out until the
  // list is empty.
  void WaitForHidBus() {
    const fs::path dir = "/tmp/vmw_session";
    fs::create_directories(dir);
    const auto started = Clock::now();
    for (int attempt = 1; attempt <= 3; ++attempt) {
      SimulatorProcess sim("{}");
      if (!WaitForListing(WindowsBuild(), dir, /*present=*/true, 30s)) continue;
      sim.Terminate();
      ASSERT_TRUE(WaitForListing(WindowsBuild(), dir, /*present=*/false, 60s)) << "the unit stayed listed";
      std::printf("[ wine     ] HID bus saw a unit come and go in %.1f s (plugged in %d times)\n",
                  std::chrono::duration<double>(Clock::now() - started).count(), attempt);
      return;
    }
    FAIL() << "Wine's HID bus listed no unit, plugged in 3 times\n" << Tail(Slurp(kServicesLog), 80);
  }

  pid_t holder_ = -1;
  int input_ = -1;
};

class CliOnKernelHid : public testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name());
    std::replace(name.begin(), name.end(), '/', '_');
    dir_ = fs::path("/tmp") / ("vmw_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  CliRun Run(const std::vector<std::string>& args, std::chrono::seconds limit = 60s) {
    return RunCli(GetParam(), args, dir_, limit);
  }

  // Wine learns of a unit in the background: wait until the build lists
  // it (and only it) before asking anything of it.
  bool WaitListed(std::chrono::seconds within = 60s) {
    CliRun run;
    if (WaitForListing(GetParam(), dir_, /*present=*/true, within, &run)) return true;
    ADD_FAILURE() << GetParam().name << ": the unit was not listed within " << within.count() << " s\n"
                  << run.out << run.err << "--- Wine's services, last lines:\n"
                  << Tail(Slurp(kServicesLog), 80);
    return false;
  }

  fs::path Firmware(const std::string& name, std::size_t mother, std::size_t slave) {
    return vm::TwoSetFirmware(dir_ / name, mother, slave);
  }

  fs::path dir_;
};

TEST_P(CliOnKernelHid, ListsAndIdentifiesTheUnit) {
  SimulatorProcess sim("{}");
  ASSERT_TRUE(WaitListed());
  const CliRun run = Run({"identify"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, "Device Status: Tavix is connected")) << run.out;
  EXPECT_NE(run.out.find("SN000123"), std::string::npos) << run.out;
}

// The unit rebuilds exactly set 1's images from the blocks it took.
TEST_P(CliOnKernelHid, UpgradesTheUnitByteExact) {
  const fs::path file = Firmware("fw.bin", 5000, 3000);
  const fs::path received = dir_ / "received";
  SimulatorProcess sim("{}", {"--received", received.string()});
  ASSERT_TRUE(WaitListed());

  const CliRun run = Run({"upgrade", file.filename().string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, kCompleted)) << run.out;
  EXPECT_TRUE(HasLine(run.out, kSuccessStatus)) << run.out;

  const int status = sim.Terminate();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileBytes(received / "mother.bin"), ImageBytes(1, 5000));
  EXPECT_EQ(FileBytes(received / "slave.bin"), ImageBytes(2, 3000));
}

TEST_P(CliOnKernelHid, RefusesAFileTheUnitRejects) {
  const fs::path file = Firmware("fw.bin", 5000, 3000);
  SimulatorProcess sim(R"({"units": [{"validate": "reject"}]})");
  ASSERT_TRUE(WaitListed());
  const CliRun run = Run({"upgrade", file.filename().string()});
  ASSERT_TRUE(run.exited) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, kInvalidFile)) << run.out;
  EXPECT_NE(run.err.find("does not accept this firmware file"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Progress:"), std::string::npos) << run.out;
}

// The unit vanishes at block 3: the block wait runs out (10 s) and the run
// ends with the failure sentence; the unit comes back powered on afresh and
// is found and identified again.
TEST_P(CliOnKernelHid, UnitPulledMidTransferFailsAndIsFoundAgain) {
  const fs::path file = Firmware("fw.bin", 5000, 3000);
  SimulatorProcess sim(R"({"units": [{"blocks": [{"at": 3, "do": "unplug"}]}]})", {"--replug-after", "1500"});
  ASSERT_TRUE(WaitListed());

  const CliRun run = Run({"upgrade", file.filename().string()});
  ASSERT_TRUE(run.exited) << "crashed or hung\n" << run.out << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, kBlockTimeout)) << run.out;
  EXPECT_TRUE(HasLine(run.out, kFailureStatus)) << run.out;
  EXPECT_FALSE(HasLine(run.out, kCompleted)) << run.out;

  ASSERT_TRUE(WaitListed());
  const CliRun again = Run({"identify"});
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(HasLine(again.out, "Device Status: Tavix is connected")) << again.out;
}

// --wait: a command started before the unit was plugged in takes the unit
// once it arrives, woken by the system's arrival event (udev on Linux, the
// device notification Wine's bus sends on Windows).
TEST_P(CliOnKernelHid, WaitsForAUnitPluggedInAfterItStarted) {
  ASSERT_TRUE(WaitForListing(GetParam(), dir_, /*present=*/false, 60s)) << "a unit of a test before is still listed";
  std::future<CliRun> waiting =
      std::async(std::launch::async, [&] { return Run({"identify", "--wait=180", "--trace"}, 240s); });
  const auto deadline = Clock::now() + 120s;
  while (Slurp(dir_ / "stderr").find("waiting up to 180 s") == std::string::npos && Clock::now() < deadline &&
         waiting.wait_for(100ms) != std::future_status::ready) {
  }
  ASSERT_NE(Slurp(dir_ / "stderr").find("waiting up to 180 s"), std::string::npos) << Slurp(dir_ / "stderr");
  SimulatorProcess sim("{}");
  const CliRun run = waiting.get();
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, "Device Status: Tavix is connected")) << run.out;
  EXPECT_NE(run.err.find("trace: hotplug: a HID interface arrived"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, CliOnKernelHid, testing::Values(LinuxBuild(), WindowsBuild()),
                         [](const testing::TestParamInfo<Build>& info) { return info.param.name; });

struct Timings {
  std::vector<double> ms;
  void Add(double value) {
    if (value > 0) ms.push_back(value);
  }
  std::string Text() {
    if (ms.empty()) return "no figures";
    std::sort(ms.begin(), ms.end());
    char text[160];
    std::snprintf(text, sizeof text, "%.2f ms per block (min %.2f, median %.2f, max %.2f; %zu runs)", ms[ms.size() / 2],
                  ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
    return text;
  }
};

// The Windows build upgrades one unit many times in a row, each run to the
// success sentence, with --trace (whose tail is shown for a failure); then
// both builds are timed without it on the same unit.
class UpgradesInARow : public CliOnKernelHid {};

TEST_P(UpgradesInARow, WindowsUpgradesInARowAndBlockTimes) {
  // 40 mother and 24 slave blocks: past the block where a Windows upgrade
  // was once seen to fail.
  const fs::path file = Firmware("fw.bin", 40000, 24000);
  const fs::path received = dir_ / "received";
  SimulatorProcess sim("{}", {"--received", received.string()});
  const Build windows = WindowsBuild();
  const Build linux = LinuxBuild();
  ASSERT_TRUE(WaitListed());

  Timings traced;
  int failures = 0;
  int heldBack = 0;  // reports Wine's class driver held back from a pending read
  const int upgrades = WindowsUpgradesInARow();
  for (int i = 1; i <= upgrades; ++i) {
    const CliRun run = RunCli(windows, {"upgrade", file.filename().string(), "--json", "--trace"}, dir_, 120s);
    traced.Add(run.msPerBlock);
    for (std::size_t at = 0; (at = run.err.find(kHeldBack, at)) != std::string::npos; ++at) ++heldBack;
    const bool ok = run.exitCode == 0 && run.out.find(std::string("\"result\":\"success\"")) != std::string::npos;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "Windows upgrade " << i << " of " << upgrades << " failed (exit " << run.exitCode << ")\n"
                    << Tail(run.out, 6) << "--- trace, last lines:\n"
                    << Tail(run.err, 60) << "--- Wine's services, last lines:\n"
                    << Tail(Slurp(kServicesLog), 40);
      // The unit may be waiting out its upgrade: let it find its feet.
      ASSERT_TRUE(WaitListed());
    }
  }
  std::printf("[ windows  ] %d of %d upgrades in a row succeeded; with --trace: %s\n", upgrades - failures, upgrades,
              traced.Text().c_str());
  std::printf("[ windows  ] reports held back from a pending read and taken by a fresh one: %d\n", heldBack);

  Timings plain[2];
  const Build* builds[2] = {&linux, &windows};
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 2; ++b) {
      const CliRun run = RunCli(*builds[b], {"upgrade", file.filename().string(), "--json"}, dir_, 120s);
      EXPECT_EQ(run.exitCode, 0) << builds[b]->name << "\n" << Tail(run.out, 6) << run.err;
      plain[b].Add(run.msPerBlock);
    }
  for (int b = 0; b < 2; ++b)
    std::printf("[ timing   ] %-7s build in the VM: %s\n", builds[b]->name.c_str(), plain[b].Text().c_str());

  // The last upgrade's images, as the unit rebuilt them.
  const int status = sim.Terminate();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(FileBytes(received / "mother.bin"), ImageBytes(1, 40000));
  EXPECT_EQ(FileBytes(received / "slave.bin"), ImageBytes(2, 24000));
}

// Listing waits through the Windows build, which is slower to learn of the
// unit.
INSTANTIATE_TEST_SUITE_P(Wine, UpgradesInARow, testing::Values(WindowsBuild()),
                         [](const testing::TestParamInfo<Build>& info) { return info.param.name; });

}  // namespace
}  // namespace tavix

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new tavix::WineSession);
  return RUN_ALL_TESTS();
}
