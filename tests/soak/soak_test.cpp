// SPDX-License-Identifier: MIT
// The upgrade soak: many whole runs (connect, Browse check, Upgrade) of
// random firmware files against random simulated units, in the process with
// the real engine and report channel. After each run it checks what must
// hold whatever the file and the unit did: the run ended, no report was
// longer than 1024 bytes, no scratch file is left, the result sentence
// agrees with what reached the unit, and success means the unit rebuilt
// exactly the images the file holds for it.
//   TAVIX_SOAK_RUNS    number of runs (300)
//   TAVIX_SOAK_SEED    seed of the first run (random; printed)
//   TAVIX_SOAK_REPLAY  a case directory (firmware.bin, profile.json) to run alone
//   TAVIX_SOAK_OUT     where failing cases are written (./soak-failures)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "firmware/firmware_header.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "protocol/commands.h"
#include "recording_window.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/identification.h"
#include "session/image_transfer.h"
#include "session/session.h"
#include "session/upgrade_run.h"
#include "sim/sim_backend.h"
#include "soak_case.h"

namespace tavix::soak {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the channel sent to the unit: its longest report and how many times
// it announced a file (the last announcement is the run's own).
struct Traffic {
  std::atomic<std::size_t> longest{0};
  std::atomic<int> announcements{0};
};

class MeasuredDevice final : public HidDevice {
 public:
  MeasuredDevice(std::shared_ptr<HidDevice> inner, std::shared_ptr<Traffic> traffic)
      : inner_(std::move(inner)), traffic_(std::move(traffic)) {}
  ReportLengths Lengths() const override { return inner_->Lengths(); }
  int Read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
    return inner_->Read(into, timeout);
  }
  bool Write(std::span<const std::uint8_t> report) override {
    if (report.size() > 1 && report[0] == COMMAND_REPORT_ID && report[1] == CMD_VALIDATE_FILE) ++traffic_->announcements;
    std::size_t seen = traffic_->longest.load();
    while (report.size() > seen && !traffic_->longest.compare_exchange_weak(seen, report.size())) {
    }
    return inner_->Write(report);
  }

 private:
  std::shared_ptr<HidDevice> inner_;
  std::shared_ptr<Traffic> traffic_;
};

class MeasuredBackend final : public HidBackend {
 public:
  explicit MeasuredBackend(SimBackend& sim) : sim_(sim) {}
  std::vector<HidInterface> Enumerate() override { return sim_.Enumerate(); }
  OpenResult Open(const std::string& path) override {
    OpenResult opened = sim_.Open(path);
    if (opened.device) opened.device = std::make_shared<MeasuredDevice>(opened.device, traffic);
    return opened;
  }
  int HotplugFd() override { return sim_.HotplugFd(); }
  std::vector<HotplugEvent> ReadHotplugEvents() override { return sim_.ReadHotplugEvents(); }

  std::shared_ptr<Traffic> traffic = std::make_shared<Traffic>();

 private:
  SimBackend& sim_;
};

// Ends the process when one run outlasts its limit: the case is on disk
// already, so the hang can be replayed.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Arm(const fs::path& caseDir) {
    std::lock_guard lock(mutex_);
    caseDir_ = caseDir;
    deadline_ = std::chrono::steady_clock::now() + limit_;
    wake_.notify_all();
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (caseDir_.empty()) {
        wake_.wait(lock);
        continue;
      }
      const auto deadline = deadline_;
      if (wake_.wait_until(lock, deadline, [&] { return stop_ || deadline_ != deadline; })) continue;
      std::fprintf(stderr, "soak: a run did not end within %llds; its case: %s\n",
                   static_cast<long long>(limit_.count()), caseDir_.c_str());
      std::abort();
    }
  }

  std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  fs::path caseDir_;
  std::chrono::steady_clock::time_point deadline_{};
  std::thread thread_;
};

std::string Env(const char* name, std::string fallback = {}) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

bool DirectoryHasEntries(const fs::path& dir) {
  std::error_code error;
  return fs::exists(dir, error) && !fs::is_empty(dir, error);
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The unit-side facts a sound run is judged by.
struct Expectation {
  bool canSucceed = true;    // nothing in the unit's profile forbids a success
  std::string whyNot;        // the first reason it cannot
};

// The image blocks a transfer of these images takes, from the protocol's
// rules rather than the transfer code under test: 1008 image bytes a
// block, the slave image starting a block of its own, the first block a
// mother block even without a mother image, and never fewer blocks than one
// more than the two images fill together.
std::uint64_t BlocksNeeded(std::uint64_t mother, std::uint64_t slave) {
  constexpr std::uint64_t kBlockBytes = 1008;
  const auto blocksOf = [](std::uint64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes; };
  return std::max(std::max<std::uint64_t>(1, blocksOf(mother)) + blocksOf(slave), (mother + slave) / kBlockBytes + 1);
}

// `blocksReceived`: the image blocks the unit took after the run's start
// request (more than BlocksNeeded when it asked for some again).
Expectation Judge(const SimUnitProfile& unit, const Bytes& file, int announcements, std::uint32_t blocksReceived) {
  Expectation e;
  const auto cannot = [&e](const std::string& why) {
    if (e.canSucceed) e.whyNot = why;
    e.canSucceed = false;
  };
  const int motherType = MotherTypeOf(unit);
  const int slaveType = SlaveTypeOf(unit);
  // Only a two-set file needs the variants; a single-set file fits every
  // unit (units with the old boot loader report no known variant).
  const bool twoSets = !file.empty() && file[0] == kHeader128Marker;
  if (twoSets && (motherType == 0 || slaveType == 0)) cannot("variant not recognised");
  if (unit.hardwareTag != "V01") cannot("incompatible hardware");
  if (unit.outputReportLength < 1024) cannot("output reports shorter than an image block");
  if (!unit.identifyAnswers.At(0)) cannot("identification not answered");
  if (unit.longVersions && !unit.readVersionsAnswers.At(0)) cannot("versions not answered");
  if (!unit.startAnswers.At(0)) cannot("start not answered");
  if (announcements == 0) cannot("the file was never announced");
  else if (unit.validateVerdict.At(announcements - 1) != std::optional<std::uint8_t>(VERDICT_ACCEPTED))
    cannot("the run's announcement was not accepted");
  const auto images = ImagesFor(file, motherType == 0 ? 1 : motherType, slaveType == 0 ? 1 : slaveType);
  if (!images) {
    cannot("the file does not hold its images");
    return e;
  }
  // Every fault but "send again" leaves the block it falls on
  // unacknowledged: one among the blocks a whole transfer takes, or among
  // those the unit did take, forbids success.
  const std::uint64_t inside =
      std::max<std::uint64_t>(BlocksNeeded(images->mother.size(), images->slave.size()), blocksReceived);
  for (const BlockFaultRule& rule : unit.blocks)
    if (rule.at < inside && rule.fault != BlockFault::Resend) cannot("block fault at " + std::to_string(rule.at));
  return e;
}

struct RunRecord {
  std::string lastStatus;
  std::vector<std::string> messages;  // what the message area showed, in order
  std::size_t longestReport = 0;
  int announcements = 0;
  Bytes mother;
  Bytes slave;
  std::uint32_t blocksReceived = 0;
  bool receiving = false;
  bool runStillActive = false;
  bool scratchLeft = false;
};

// One case: plug the unit in, scan and identify it, check the file with
// Browse, press Upgrade (as Enter does, whatever the check said).
RunRecord RunCase(const fs::path& caseDir, const SimProfile& profile, const fs::path& scratchRoot) {
  RunRecord record;
  // A window of its own for each case, as a fresh start of the utility.
  Session session;
  testing::RecordingWindow window;
  session.SetWindow(&window);
  session.trace.SetSink([](std::string_view) {});
  SimBackend sim(profile);
  MeasuredBackend backend(sim);
  session.SetWaitScale(profile.waitScale);
  session.SetBackend(&backend);
  session.channel.StartThreads();

  ScanDevices(session);
  // Browse only when its button can be pressed, as a user would; Upgrade as
  // Enter reaches it, whatever the window shows.
  window.fileDialogAnswer = (caseDir / "firmware.bin").string();
  if (window.enabled[Control::BrowseFile]) OnBrowseFile(session);
  OnUpgrade(session);

  session.channel.Close();
  session.SetBackend(nullptr);

  record.lastStatus = window.lastStatus;
  record.messages = window.Messages();
  record.longestReport = backend.traffic->longest.load();
  record.announcements = backend.traffic->announcements.load();
  sim.InspectUnit(0, [&](const SimulatedUnit& unit) {
    record.mother = unit.MotherImage();
    record.slave = unit.SlaveImage();
    record.blocksReceived = unit.BlocksReceived();
    record.receiving = unit.Receiving();
  });
  record.runStillActive = session.CurrentActivity() != Activity::Idle || session.UpgradeInProgress();
  std::error_code error;
  record.scratchLeft = fs::exists(caseDir / "final.bin", error) || fs::exists("final.bin", error) ||
                       DirectoryHasEntries(scratchRoot);
  return record;
}

// Every fault of the case, one line each; empty when the run was sound.
std::vector<std::string> Faults(const RunRecord& run, const SimUnitProfile& unit, const Bytes& file) {
  std::vector<std::string> faults;
  const bool success = Contains(run.lastStatus, "successfully upgraded");
  const bool failure = Contains(run.lastStatus, "failed to upgrade");
  if (run.longestReport > 1024) faults.push_back("a report of " + std::to_string(run.longestReport) + " bytes was sent");
  if (run.scratchLeft) faults.push_back("a scratch file was left behind");
  if (run.runStillActive) faults.push_back("the run still counts as active after it returned");
  if (success && failure) faults.push_back("the result sentence says both success and failure");

  const Expectation expected = Judge(unit, file, run.announcements, run.blocksReceived);
  const auto images = ImagesFor(file, std::max(1, MotherTypeOf(unit)), std::max(1, SlaveTypeOf(unit)));
  if (success) {
    if (!expected.canSucceed) faults.push_back("success reported although " + expected.whyNot);
    if (!images || run.mother != images->mother || run.slave != images->slave)
      faults.push_back("success reported but the unit's images differ from the file's (mother " +
                       std::to_string(run.mother.size()) + " bytes, slave " + std::to_string(run.slave.size()) +
                       " bytes received)");
  }
  return faults;
}

class SoakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavix-soak-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "scratch");
    previousDir_ = fs::current_path();
    out_ = fs::absolute(Env("TAVIX_SOAK_OUT", "soak-failures"));
    // The private scratch directory of a run is made under here, so a file
    // left in it shows.
    setenv("XDG_RUNTIME_DIR", (root_ / "scratch").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(previousDir_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs one case in its own directory (also the working directory, where
  // no scratch file may appear); returns its faults.
  std::vector<std::string> Run(const SoakCase& soakCase, const fs::path& caseDir) {
    if (!WriteCase(soakCase, caseDir)) return {"cannot write the case to " + caseDir.string()};
    const SimProfileLoad load = ParseSimProfile(soakCase.profileJson);
    if (!load.profile) return {"profile refused: " + load.error};
    fs::current_path(caseDir);
    watchdog_.Arm(caseDir);
    const RunRecord run = RunCase(caseDir, *load.profile, root_ / "scratch");
    fs::current_path(previousDir_);
    const SimUnitProfile& unit = load.profile->units.front();
    lastRun_ = run;
    ++outcomes_[Contains(run.lastStatus, "successfully upgraded") ? "success"
                : Contains(run.lastStatus, "failed to upgrade")   ? "failure"
                                                                   : "refused before the transfer"];
    return Faults(run, unit, soakCase.file);
  }

  // Keeps a failing case where it can be replayed from.
  void Keep(const fs::path& caseDir, const std::string& name, const std::vector<std::string>& faults) {
    fs::create_directories(out_);
    const fs::path kept = out_ / name;
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::copy(caseDir, kept, fs::copy_options::recursive, ignored);
    fs::remove(kept / "final.bin", ignored);
    std::ofstream why(kept / "faults.txt");
    for (const std::string& fault : faults) why << fault << '\n';
    why << "\nmessages:\n";
    for (const std::string& message : lastRun_.messages) why << "  " << message << '\n';
    why << "last status: " << lastRun_.lastStatus << '\n';
    ADD_FAILURE() << name << ": " << faults.front() << " (" << faults.size()
                  << " fault(s)); replay with TAVIX_SOAK_REPLAY=" << kept.string();
  }

  fs::path root_;
  fs::path previousDir_;
  fs::path out_;
  Watchdog watchdog_{120s};
  std::map<std::string, int> outcomes_;
  std::map<std::string, int> faultKinds_;
  RunRecord lastRun_;
};

TEST_F(SoakTest, RandomFilesIntoRandomUnits) {
  if (const std::string replay = Env("TAVIX_SOAK_REPLAY"); !replay.empty()) {
    const auto soakCase = ReadCase(replay);
    ASSERT_TRUE(soakCase) << "no firmware.bin and profile.json in " << replay;
    for (const std::string& fault : Run(*soakCase, root_ / "replay")) ADD_FAILURE() << fault;
    for (const std::string& message : lastRun_.messages) std::printf("message: %s\n", message.c_str());
    std::printf("last status: %s\n", lastRun_.lastStatus.c_str());
    return;
  }
  const int runs = std::stoi(Env("TAVIX_SOAK_RUNS", "300"));
  const std::uint64_t seed = std::stoull(Env("TAVIX_SOAK_SEED", std::to_string(std::random_device{}())));
  std::printf("soak: %d runs from seed %llu\n", runs, static_cast<unsigned long long>(seed));
  const ProfileFeatures features = ProbeProfileFeatures();
  int failing = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    std::mt19937_64 random(seed + static_cast<std::uint64_t>(i));
    const fs::path caseDir = root_ / "case";
    std::error_code ignored;
    fs::remove_all(caseDir, ignored);
    const std::vector<std::string> faults = Run(DrawCase(random, features), caseDir);
    for (const std::string& fault : faults) ++faultKinds_[fault.substr(0, fault.find(" ("))];
    if (!faults.empty() && ++failing <= 20) Keep(caseDir, "seed-" + std::to_string(seed + i), faults);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("soak: %d runs in %.1f s, %d failing;", runs, seconds, failing);
  for (const auto& [outcome, count] : outcomes_) std::printf(" %s %d,", outcome.c_str(), count);
  std::printf(" features: resend-forever %s, validate lists %s\n", features.resendForever ? "yes" : "no",
              features.answerLists ? "yes" : "no");
  for (const auto& [fault, count] : faultKinds_) std::printf("soak: %d× %s\n", count, fault.c_str());
  EXPECT_EQ(failing, 0);
}

}  // namespace
}  // namespace tavix::soak
