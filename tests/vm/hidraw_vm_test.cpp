// SPDX-License-Identifier: MIT
// The hidraw backend against the kernel's own HID stack, run inside the test
// VM (run_in_vm.sh): units made through /dev/uhid, found through libudev,
// opened, written and read through /dev/hidrawN, unplugged and plugged back
// under the kernel's hotplug monitor. Needs root and /dev/uhid.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channel/linux/linux_hid_backend.h"
#include "channel/report_channel.h"
#include "ports/trace.h"
#include "sim/simulated_unit.h"
#include "sim/uhid/uhid_simulation.h"
#include "sim/uhid/unit_report_descriptor.h"
#include "tests/vm/vm_units.h"

namespace tavix {
namespace {

using namespace std::chrono_literals;
using vm::Clock;
using vm::kProductA1D3;
using vm::SimulatorProcess;
using vm::WaitForInterface;
using Bytes = std::vector<std::uint8_t>;

// Hotplug events of the next `within`, until one for `action` arrives.
std::optional<HotplugEvent> WaitForHotplug(LinuxHidBackend& backend, HotplugAction action,
                                           std::chrono::milliseconds within = 3000ms) {
  // Polls in slices of at most 50 ms and reads events after each slice whatever poll returned, so
  // a timeout or an interrupted poll just starts another round. Events for other actions are
  // discarded, and so is the rest of a batch behind the match: a caller that needs two events must
  // wait for them in the order they come.
  const auto deadline = Clock::now() + within;
  while (Clock::now() < deadline) {
    pollfd waiting{backend.HotplugFd(), POLLIN, 0};
    poll(&waiting, 1, 50);
    for (const HotplugEvent& event : backend.ReadHotplugEvents())
      if (event.action == action) return event;
  }
  return std::nullopt;
}

// Builds a request of `length` bytes, zero but for the first ten: 0x01, 0x01, then eight bytes of
// 0xFF at offsets 2 to 9. `length` must be at least 10, since the fill does not check it. Tests
// that need another command overwrite byte 1 of the result.
Bytes Identify(std::size_t length = 1024) {
  Bytes request(length, 0);
  request[0] = 0x01;
  request[1] = 0x01;
  std::fill(request.begin() + 2, request.begin() + 10, 0xFF);
  return request;
}

// Reads until a report arrives or `within` passes, in the report threads'
// 25-ms steps.
int ReadReport(HidDevice& device, Bytes& into, std::chrono::milliseconds within = 2000ms) {
  const auto deadline = Clock::now() + within;
  // Zero means nothing has come yet and keeps the loop going. A negative result ends it at once,
  // so a failed device is reported without sitting out `within`. The last step may begin just
  // before the deadline and overrun it by up to 25 ms.
  int got = 0;
  while (got == 0 && Clock::now() < deadline) got = device.Read(into, 25ms);
  return got;
}

// A simulation served on its own thread for the life of the object.
class ServedSimulation {
 public:
  // A constructor cannot use ASSERT, so a failed start is recorded as a test failure and no thread
  // is made; the test then fails further on when its interface does not appear. The thread
  // captures `this`, so the object has to stay in place while it serves.
  explicit ServedSimulation(SimProfile profile) : simulation_(std::move(profile)) {
    std::string why;
    started_ = simulation_.Start(&why);
    EXPECT_TRUE(started_) << why;
    // Must exist before the thread starts, because Serve is handed this descriptor as its signal
    // to stop.
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (started_) thread_ = std::thread([this] { simulation_.Serve(stop_); });
  }
  // Signals the eventfd, which takes writes of exactly 8 bytes, then joins before closing it, so
  // Serve does not lose the descriptor while using it. The join also comes before the members are
  // destroyed: simulation_ must outlive the thread, and destroying a joinable std::thread would
  // terminate the program.
  ~ServedSimulation() {
    const std::uint64_t one = 1;
    EXPECT_EQ(write(stop_, &one, sizeof(one)), 8);
    if (thread_.joinable()) thread_.join();
    close(stop_);
  }

 private:
  UhidSimulation simulation_;
  bool started_ = false;
  int stop_ = -1;
  std::thread thread_;
};

// A default unit with just its product id changed, so that several units in one profile can be
// told apart by WaitForInterface.
SimUnitProfile Unit(std::uint16_t productId = kProductA1D3) {
  SimUnitProfile unit;
  unit.productId = productId;
  return unit;
}

TEST(HidrawEnumeration, FindsEveryInterfaceWithItsIdsAndName) {
  SimProfile profile;
  SimUnitProfile nameless = Unit(0xA366);
  nameless.descriptionReadable = false;
  profile.units = {Unit(), nameless};
  profile.foreign = {SimForeignInterface{}};
  ServedSimulation served(profile);
  LinuxHidBackend backend;

  const auto unit = WaitForInterface(backend, kProductA1D3);
  const auto unnamed = WaitForInterface(backend, 0xA366);
  const auto foreign = WaitForInterface(backend, 0x5740);
  // Checked before the optionals are dereferenced below; an ASSERT leaves the test here if one of
  // the three was not found.
  ASSERT_TRUE(unit && unnamed && foreign);
  EXPECT_TRUE(unit->descriptionReadable);
  EXPECT_FALSE(unnamed->descriptionReadable);
  // rfind with position 0 can match at the start alone, so this is a prefix test: "/dev/hidraw3"
  // passes, "/sys/dev/hidraw3" does not.
  EXPECT_EQ(unit->path.rfind("/dev/hidraw", 0), 0u) << unit->path;
  EXPECT_NE(unit->path, unnamed->path);
  EXPECT_EQ(access(unit->path.c_str(), F_OK), 0);
}

TEST(HidrawOpen, ReportLengthsComeFromTheDescriptor) {
  // Lengths as the backend should report them, with the id byte counted: 64 stands for one id byte
  // and 63 bytes of data, also where the descriptor declares no ids.
  struct Case {
    std::uint16_t productId, input, output;
    bool unitIds;  // the unit's report ids, or none
  };
  const Case cases[] = {
      {0xA1D3, 64, 1024, true},
      {0xA366, 46, 1024, true},
      {0x5740, 64, 64, false},  // no report ids: the id byte is still counted
  };
  SimProfile profile;
  SimUnitProfile small = Unit(0xA366);
  // Differs from the default 64, so a backend that assumed a fixed input length would fail on this
  // unit.
  small.inputReportLength = 46;
  profile.units = {Unit(), small};
  profile.foreign = {SimForeignInterface{}};
  ServedSimulation served(profile);
  LinuxHidBackend backend;

  for (const Case& c : cases) {
    const auto found = WaitForInterface(backend, c.productId);
    ASSERT_TRUE(found) << std::hex << c.productId;
    const OpenResult opened = backend.Open(found->path);
    ASSERT_NE(opened.device, nullptr) << opened.reason;
    EXPECT_EQ(opened.device->Lengths().input, c.input) << std::hex << c.productId;
    EXPECT_EQ(opened.device->Lengths().output, c.output) << std::hex << c.productId;
  }
}

TEST(HidrawOpen, RefusesAUnitWhoseReportsExceedTheBuffers) {
  SimProfile profile;
  SimUnitProfile oversize = Unit();
  oversize.outputReportLength = 1025;
  profile.units = {oversize};
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  std::vector<std::string> trace;
  const Tracer tracer([&](std::string_view line) { trace.emplace_back(line); });
  backend.TraceTo(&tracer);

  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  EXPECT_EQ(opened.device, nullptr);
  EXPECT_EQ(opened.error, EMSGSIZE);
  EXPECT_NE(opened.reason.find("1025"), std::string::npos) << opened.reason;
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_NE(trace[0].find(found->path), std::string::npos) << trace[0];
}

TEST(HidrawOpen, KeepsTheErrnoOfADeniedOpen) {
  SimProfile profile;
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);

  // The node belongs to root with mode 0600, as without a udev rule.
  int reported[2];
  ASSERT_EQ(pipe(reported), 0);
  // The open is tried in a child because giving up root cannot be undone, and the parent still
  // needs root for the tests that follow. The child gets its own copy of `backend` and `found` and
  // sends the errno back through the pipe.
  const pid_t child = fork();
  if (child == 0) {
    int error = -1;
    // The group goes first: once the user id is no longer root's, setgid would be refused. If
    // either call fails, error stays -1 and the EACCES check fails, so an open made as root cannot
    // pass for a denied one.
    if (setgid(65534) == 0 && setuid(65534) == 0) error = backend.Open(found->path).error;
    (void)!write(reported[1], &error, sizeof(error));
    // _exit skips the destructors and the test framework. Returning normally would run
    // ~ServedSimulation in the child, which would signal the eventfd shared with the parent and
    // join a thread that fork did not copy.
    _exit(0);
  }
  int error = 0;
  ASSERT_EQ(read(reported[0], &error, sizeof(error)), static_cast<ssize_t>(sizeof(error)));
  waitpid(child, nullptr, 0);
  close(reported[0]);
  close(reported[1]);
  EXPECT_EQ(error, EACCES);
}

TEST(HidrawExchange, AnswerReachesTheReaderByteForByte) {
  SimProfile profile;
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;

  ASSERT_TRUE(opened.device->Write(Identify()));
  Bytes answer(1024, 0);
  const int got = ReadReport(*opened.device, answer);
  ASSERT_EQ(got, 64);
  answer.resize(64);
  // The expected bytes come from a second SimulatedUnit built from the same profile, so the test
  // compares the whole report without spelling out its layout. The buffer was cut to 64 first, as
  // vector equality also compares sizes.
  EXPECT_EQ(answer, SimulatedUnit(profile.units[0]).IdentityReport());
}

TEST(HidrawExchange, ReportChannelCarriesRequestAndAnswer) {
  SimProfile profile;
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;

  ReportChannel channel;
  channel.Open(opened.device);
  channel.StartThreads();
  channel.InputReport.Fill(0, 10, 0xFF);
  channel.OutputReport.Write(0, Identify(10));
  const std::uint64_t seen = channel.InputReportCount();
  channel.SendPending.Raise();
  const auto deadline = Clock::now() + 2s;
  while (channel.InputReport.Get(0) != 0x08 && Clock::now() < deadline) channel.WaitForInputReport(seen, deadline);
  EXPECT_EQ(channel.InputReport.Get(0), 0x08);
  Bytes serial(8);
  channel.InputReport.Read(1, serial);
  EXPECT_EQ(std::string(serial.begin(), serial.end()), "SN000123");
  channel.Close();
}

TEST(HidrawExchange, SilentUnitLeavesReadsEmpty) {
  SimProfile profile;
  profile.units[0].identifyAnswers = false;
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;

  ASSERT_TRUE(opened.device->Write(Identify()));
  Bytes answer(1024, 0);
  const auto start = Clock::now();
  EXPECT_EQ(ReadReport(*opened.device, answer, 300ms), 0);
  // Shows that the zero came from waiting out the time and not from an early return.
  EXPECT_GE(Clock::now() - start, 300ms);
}

// The simulator serves a request made while it holds an answer, sends the
// held answer when its time comes, and drops it on CMD_EXIT (held 300 ms,
// the dropped verdict would come before the one held 600 ms after it).
// The unit answers in order: a held answer holds back the answer to the
// request after it; CMD_EXIT drops what is still held.
TEST(HidrawExchange, HeldAnswerHoldsBackLaterOnesAndExitDropsIt) {
  SimProfile profile;
  profile.units[0].validateVerdict.answers = {0x11, 0x42, 0x00};
  profile.units[0].validateVerdict.delays = {50ms, 300ms, 600ms};
  ServedSimulation served(profile);
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;
  HidDevice& device = *opened.device;
  auto command = [](std::uint8_t code) {
    Bytes request = Identify();
    request[1] = code;
    return request;
  };
  Bytes answer(1024, 0);

  const auto validated = Clock::now();
  ASSERT_TRUE(device.Write(command(0x03)));
  ASSERT_TRUE(device.Write(Identify()));
  ASSERT_EQ(ReadReport(device, answer), 64);
  EXPECT_EQ(answer[2], 0x11);
  EXPECT_GE(Clock::now() - validated, 50ms);
  ASSERT_EQ(ReadReport(device, answer), 64);
  EXPECT_EQ(answer[0], 0x08);

  const auto held = Clock::now();
  ASSERT_TRUE(device.Write(command(0x03)));
  ASSERT_TRUE(device.Write(command(0x04)));
  if (Clock::now() - held >= 300ms) GTEST_SKIP() << "the test was held up past the answer's time";
  ASSERT_TRUE(device.Write(command(0x03)));
  ASSERT_EQ(ReadReport(device, answer, 5000ms), 64);
  EXPECT_EQ(answer[2], 0x00);
}

TEST(HidrawExchange, UnnumberedReportsGetAZeroIdByte) {
  UhidDeviceSetup setup;
  setup.name = "unnumbered";
  setup.vendorId = kTavixVendorId;
  setup.productId = kProductA1D3;
  setup.reportDescriptor = UnitReportDescriptor(64, 64, {}, {});
  std::string why;
  auto device = UhidDevice::Create(setup, &why);
  ASSERT_NE(device, nullptr) << why;
  LinuxHidBackend backend;
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;
  // Let the open reach the device before a report is sent.
  while (device->NextOutputReport(50ms)) {
  }

  Bytes report(63);
  for (std::size_t i = 0; i < report.size(); ++i) report[i] = static_cast<std::uint8_t>(0xA0 + i);
  ASSERT_TRUE(device->SendInputReport(report));
  Bytes answer(64, 0xEE);
  ASSERT_EQ(ReadReport(*opened.device, answer), 64);
  EXPECT_EQ(answer[0], 0x00);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), answer.begin() + 1));
}

TEST(HidrawHotplug, KernelMonitorSeesUnplugAndReplug) {
  LinuxHidBackend backend;
  ASSERT_GE(backend.HotplugFd(), 0);
  // No udev daemon runs in the VM: only the kernel's events come.
  EXPECT_EQ(backend.HotplugSource(), "kernel");

  UhidDeviceSetup setup;
  setup.name = "replugged unit";
  setup.vendorId = kTavixVendorId;
  setup.productId = kProductA1D3;
  setup.reportDescriptor = UnitReportDescriptor(64, 1024, kUnitInputReportIds, kUnitOutputReportIds);
  auto device = UhidDevice::Create(setup);
  ASSERT_NE(device, nullptr);
  const auto added = WaitForHotplug(backend, HotplugAction::Added);
  ASSERT_TRUE(added);
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  EXPECT_EQ(added->path, found->path);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;

  device.reset();  // unplugged
  const auto removed = WaitForHotplug(backend, HotplugAction::Removed);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->path, found->path);
  // The open device fails at once and stays failed, without spinning.
  Bytes report(64);
  const auto start = Clock::now();
  EXPECT_EQ(opened.device->Read(report, 1000ms), -1);
  EXPECT_EQ(opened.device->Read(report, 1000ms), -1);
  EXPECT_LT(Clock::now() - start, 200ms);
  EXPECT_FALSE(opened.device->Write(Identify()));
  EXPECT_FALSE(WaitForInterface(backend, kProductA1D3, 0ms));

  device = UhidDevice::Create(setup);  // plugged back in
  ASSERT_NE(device, nullptr);
  const auto readded = WaitForHotplug(backend, HotplugAction::Added);
  ASSERT_TRUE(readded);
  EXPECT_TRUE(WaitForInterface(backend, kProductA1D3));
}

TEST(SimulatorProgram, ServesAProfileUntilTerminated) {
  SimulatorProcess sim(R"({"units": [{"serial": "VM-PROFILE", "productId": "a366"}]})");
  LinuxHidBackend backend;
  ASSERT_GE(backend.HotplugFd(), 0);
  const auto found = WaitForInterface(backend, 0xA366);
  ASSERT_TRUE(found);
  {
    // The inner scope closes the device before the simulator is told to stop.
    const OpenResult opened = backend.Open(found->path);
    ASSERT_NE(opened.device, nullptr) << opened.reason;
    ASSERT_TRUE(opened.device->Write(Identify()));
    Bytes answer(64, 0);
    ASSERT_EQ(ReadReport(*opened.device, answer), 64);
    EXPECT_EQ(answer[0], 0x08);
    EXPECT_EQ(std::string(answer.begin() + 1, answer.begin() + 11), "VM-PROFILE");
  }

  const int status = sim.Terminate();
  // Terminate returns a wait status: the simulator must have exited by itself with code 0, as a
  // death by signal would fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto removed = WaitForHotplug(backend, HotplugAction::Removed);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->path, found->path);
}

TEST(SimulatorProgram, UnitThatVanishesAtABlockComesBackWhenReplugged) {
  SimulatorProcess sim(R"({"units": [{"blocks": [{"at": 0, "do": "unplug"}]}]})", {"--replug-after", "200"});
  LinuxHidBackend backend;
  ASSERT_GE(backend.HotplugFd(), 0);
  const auto found = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(found);
  const OpenResult opened = backend.Open(found->path);
  ASSERT_NE(opened.device, nullptr) << opened.reason;

  Bytes start = Identify();
  start[1] = 0x02;  // start the upgrade
  ASSERT_TRUE(opened.device->Write(start));
  Bytes answer(64, 0);
  ASSERT_EQ(ReadReport(*opened.device, answer), 64);
  EXPECT_EQ(answer[1], 0x01);
  Bytes block(1024, 0);
  block[0] = 0x02;
  block[1] = 0x01;
  // The first block sent, which the profile's "at": 0 answers with an unplug.
  ASSERT_TRUE(opened.device->Write(block));

  // This wait also discards an Added event still queued from the first plug-in, so the Added
  // awaited next is the replug's.
  ASSERT_TRUE(WaitForHotplug(backend, HotplugAction::Removed));
  EXPECT_EQ(ReadReport(*opened.device, answer), -1);
  ASSERT_TRUE(WaitForHotplug(backend, HotplugAction::Added));
  const auto back = WaitForInterface(backend, kProductA1D3);
  ASSERT_TRUE(back);
  // The handle from before the unplug stays failed, so the unit has to be opened anew through the
  // path just found.
  const OpenResult reopened = backend.Open(back->path);
  ASSERT_NE(reopened.device, nullptr) << reopened.reason;
  ASSERT_TRUE(reopened.device->Write(Identify()));
  ASSERT_EQ(ReadReport(*reopened.device, answer), 64);
  EXPECT_EQ(answer[0], 0x08);
}

}  // namespace
}  // namespace tavix
