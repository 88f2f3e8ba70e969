// SPDX-License-Identifier: MIT
// tavix-upgrade-cli against simulated units on the kernel's HID bus, run
// inside the test VM (run_in_vm.sh): the simulator program plays the unit
// through /dev/uhid, the CLI finds and upgrades it through /dev/hidrawN with
// the real backend and the full answer waits. (The time of one request and
// its answer through the kernel: bench/hidraw_vm_bench.cpp.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "channel/linux/linux_hid_backend.h"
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
using vm::kProductA1D3;
using vm::kSuccessStatus;
using vm::SimulatorProcess;
using vm::Slurp;
using vm::WaitForInterface;

constexpr const char* kConnectNote = "Note: Connect the device to the PC and put it into upgrade mode.";

struct CliRun {
  bool exited = false;  // false: ended by a signal, or killed as hung
  int exitCode = -1;
  std::string out;
  std::string err;
};

class VmUpgradeTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path("/tmp") / ("vm_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  // Runs tavix-upgrade-cli in dir_ (where it writes its scratch file); a
  // run longer than `limit` is killed and counts as hung. `asNobody` runs it
  // as an ordinary user, to whom the root-owned hidraw nodes are closed.
  CliRun RunCli(const std::vector<std::string>& args, std::chrono::seconds limit = 60s, bool asNobody = false) {
    if (asNobody) fs::permissions(dir_, fs::perms::all);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
      std::vector<char*> argv{const_cast<char*>("tavix-upgrade-cli")};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    const auto deadline = Clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "tavix-upgrade-cli did not finish within " << limit.count() << " s";
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    CliRun run;
    run.exited = WIFEXITED(status);
    run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
    run.out = Slurp(dir_ / "stdout");
    run.err = Slurp(dir_ / "stderr");
    return run;
  }

  // Set 1 fits the default unit: 5 mother and 3 slave blocks.
  fs::path Firmware() { return vm::TwoSetFirmware(dir_ / "fw.bin", 5000, 3000); }

  fs::path dir_;
  LinuxHidBackend backend_;
};

TEST_F(VmUpgradeTest, FullUpgradeThroughHidraw) {
  const fs::path file = Firmware();
  const fs::path received = dir_ / "received";
  SimulatorProcess sim("{}", {"--received", received.string()});
  ASSERT_TRUE(WaitForInterface(backend_, kProductA1D3));

  const CliRun run = RunCli({"upgrade", file.string()});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, kCompleted)) << run.out;
  EXPECT_TRUE(HasLine(run.out, kSuccessStatus)) << run.out;

  const int status = sim.Terminate();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The unit rebuilt exactly set 1's images from the blocks it took.
  EXPECT_EQ(FileBytes(received / "mother.bin"), ImageBytes(1, 5000));
  EXPECT_EQ(FileBytes(received / "slave.bin"), ImageBytes(2, 3000));
}

// The unit vanishes at block 3 and comes back powered on afresh: the block
// wait runs out (10 s), the user is told to reset the unit, and the unit
// answers again once replugged.
TEST_F(VmUpgradeTest, UnitUnpluggedAtABlockIsACommunicationError) {
  const fs::path file = Firmware();
  SimulatorProcess sim(R"({"units": [{"blocks": [{"at": 3, "do": "unplug"}]}]})", {"--replug-after", "500"});
  ASSERT_TRUE(WaitForInterface(backend_, kProductA1D3));

  const CliRun run = RunCli({"upgrade", file.string()});
  ASSERT_TRUE(run.exited) << "crashed or hung\n" << run.out << run.err;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, kBlockTimeout)) << run.out;
  EXPECT_TRUE(HasLine(run.out, kFailureStatus)) << run.out;
  EXPECT_FALSE(HasLine(run.out, kCompleted)) << run.out;

  const CliRun again = RunCli({"identify"}, 20s);
  EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
  EXPECT_TRUE(HasLine(again.out, "Device Status: Tavix is connected")) << again.out;
}

TEST_F(VmUpgradeTest, SilentUnitGetsTheConnectNote) {
  const fs::path file = Firmware();
  SimulatorProcess sim(R"({"units": [{"identify": "silent"}]})");
  ASSERT_TRUE(WaitForInterface(backend_, kProductA1D3));

  const CliRun run = RunCli({"upgrade", file.string()});
  ASSERT_TRUE(run.exited) << "crashed or hung\n" << run.out << run.err;
  EXPECT_NE(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out.rfind(kConnectNote, 0), 0u) << run.out;
  EXPECT_EQ(run.out.find("Progress:"), std::string::npos) << run.out;
}

// One program per unit: while this test holds the unit open (as a window
// or another CLI would), a CLI finds it in use, says so and exits with 4,
// and sends it nothing: the unit would answer any request with an input
// report, which every opening of the node, ours too, would receive.
TEST_F(VmUpgradeTest, UnitHeldByAnotherProgramIsLeftAlone) {
  const fs::path file = Firmware();
  SimulatorProcess sim("{}");
  const auto found = WaitForInterface(backend_, kProductA1D3);
  ASSERT_TRUE(found);
  OpenResult held = backend_.Open(found->path);
  ASSERT_TRUE(held.device) << held.reason;

  for (const std::vector<std::string>& args : {std::vector<std::string>{"identify"},
                                                std::vector<std::string>{"upgrade", file.string()}}) {
    const CliRun run = RunCli(args, 20s);
    EXPECT_EQ(run.exitCode, 4) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("The unit is in use by another program"), std::string::npos)
        << run.out << run.err;
  }
  std::vector<std::uint8_t> report(1024);
  EXPECT_EQ(held.device->Read(report, 300ms), 0) << "the unit answered a request";

  // Let go: the next program gets the unit.
  held.device.reset();
  const CliRun free = RunCli({"identify"}, 20s);
  EXPECT_EQ(free.exitCode, 0) << free.out << free.err;
}

// Without the udev rule the node stays root's (mode 0600): the unit is
// listed but cannot be opened, so the identification runs out as for a
// silent unit; stderr says why and how to grant access.
TEST_F(VmUpgradeTest, UnitThisUserMayNotOpenNamesTheUdevRule) {
  const fs::path file = Firmware();
  SimulatorProcess sim("{}");
  const auto found = WaitForInterface(backend_, kProductA1D3);
  ASSERT_TRUE(found);
  const std::string denied = "tavix-upgrade-cli: permission denied opening the unit at " + found->path +
                             "; install the udev rule named above and re-plug the unit";
  const std::string rule = std::string("The unit's device node belongs to root until the udev rule ") + TAVIX_UDEV_RULE;
  const std::string traced = "trace: tovin cannot open " + found->path +
                             ": permission denied; install the udev rule 70-tavix-upgrade.rules and re-plug the unit";

  for (const bool upgrade : {false, true}) {
    SCOPED_TRACE(upgrade ? "upgrade FILE" : "identify --trace");
    const CliRun run = RunCli(upgrade ? std::vector<std::string>{"upgrade", file.string()}
                                      : std::vector<std::string>{"identify", "--trace"},
                              20s, /*asNobody=*/true);
    ASSERT_TRUE(run.exited) << "crashed or hung\n" << run.out << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(kConnectNote, 0), 0u) << run.out;
    EXPECT_EQ(run.out.find("Progress:"), std::string::npos) << run.out;
    EXPECT_TRUE(HasLine(run.err, denied)) << run.err;
    EXPECT_TRUE(HasLine(run.err, rule)) << run.err;
    EXPECT_EQ(HasLine(run.err, traced), !upgrade) << run.err;
  }
}

}  // namespace
}  // namespace tavix
