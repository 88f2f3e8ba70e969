// SPDX-License-Identifier: MIT
#pragma once
// An upgrade run against the simulated unit through the real report channel:
// a temporary working directory, a runtime directory of its own (the run's
// private scratch directory lands there), a recording window,
// one unit opened into the channel, and the identity and file-check values
// set up as a connect sequence and a file check would leave them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "recording_window.h"
#include "session/compose_image.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/identification.h"
#include "session/image_transfer.h"
#include "session/session.h"
#include "session/upgrade_result.h"
#include "session/upgrade_run.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "test_directory.h"
#include "test_platform.h"
#include "test_waits.h"

namespace tavix::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kBlockTimeout128 = "Communication error: Reset the device and try again.";
inline constexpr const char* kBlockTimeout64 = "Communication error: Reset the device and try again";
inline constexpr const char* kUploadFailed = "Communication error: The upload has failed. Please try again.";
inline constexpr const char* kDiscontinued = "Upgrade discontinued. Please re-connect the device in upgrade mode";
inline constexpr const char* kFirmwareStatus = "Upgrading device firmware... ( Please do not unplug the cable )";

// A firmware file with the given sizes (M1, S1, M2, S2; a 64-byte header
// uses the first two), each image filled by its own seed.
inline FirmwareFileRecipe FileOf(HeaderForm form, std::uint64_t m1, std::uint64_t s1, std::uint64_t m2 = 0,
                               std::uint64_t s2 = 0) {
  FirmwareFileRecipe recipe;
  recipe.form = form;
  const std::uint64_t sizes[] = {m1, s1, m2, s2};
  for (std::size_t i = 0; i < 4; ++i) {
    recipe.images[i].claimedSize = sizes[i];
    recipe.images[i].seed = static_cast<std::uint32_t>(11 + i);
    recipe.images[i].appAddress = {static_cast<std::uint8_t>(0x08), 0x00, static_cast<std::uint8_t>(0x40 + i), 0x00};
  }
  return recipe;
}

// What the unit holds after a run.
struct UnitState {
  bool toldOfFile = false;
  bool receiving = false;
  std::uint32_t blocks = 0;
  Bytes mother;
  Bytes slave;
  Bytes facts;
};

class UpgradeFixture : public ::testing::Test {
 protected:
  // The dialog's session, as a front end owns it.
  Session session;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = MakeTestDirectory("tavix-upgrade-" + std::string(info->test_suite_name()) + "-" + info->name());
    fs::create_directories(dir_ / "runtime");
    SetScratchParent(dir_ / "runtime");
    previousDir_ = fs::current_path();
    fs::current_path(dir_);
    session.SetWaitScale(kAnsweredWaitScale);
    AttachPorts();
  }

  // The session reports to the test's window and trace.
  void AttachPorts() {
    session.SetWindow(&window_);
    session.trace.SetSink([this](std::string_view line) {
      std::lock_guard lock(traceMutex_);
      traces_.emplace_back(line);
    });
  }

  // Starts over with a new session, as a new window would: its channel's
  // threads end with the old one. It keeps the old one's wait scale and
  // backend.
  void RenewSession() {
    const double scale = session.WaitScale();
    HidBackend* backend = session.Backend();
    std::destroy_at(&session);
    std::construct_at(&session);
    session.SetWaitScale(scale);
    session.SetBackend(backend);
    AttachPorts();
  }

  void TearDown() override {
    session.channel.Close();
    session.SetBackend(nullptr);
    // Windows deletes no file that is still open: the transcript first.
    if (backend_) backend_->RecordTranscript({});
    session.trace.SetSink({});
    fs::current_path(previousDir_);
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
  }

  // Opens unit 0 of a new backend into the channel and sets the identity an
  // identification of it would leave.
  void Connect(SimUnitProfile unit = {}, int motherType = 1, int slaveType = 1) {
    session.channel.Close();
    backend_ = std::make_unique<SimBackend>(SimProfile{{std::move(unit)}, {}, session.WaitScale()});
    OpenResult opened = backend_->Open(SimBackend::UnitPath(0));
    ASSERT_TRUE(opened.device) << opened.reason;
    session.channel.Open(opened.device);
    session.SetBackend(backend_.get());
    session.channel.StartThreads();
    session.unit.DeviceIdentity.serialNumber = "SN000123";
    session.unit.DeviceIdentity.serialMissing = false;
    session.unit.DeviceIdentity.softwareVersion = "01.02.03";
    session.unit.DeviceIdentity.motherType = motherType;
    session.unit.DeviceIdentity.slaveType = slaveType;
    session.unit.deviceReady = true;
    session.scan.deviceCount = 1;
  }

  // Writes the file and selects it with the values a Browse check of it
  // leaves: the version text chosen by the slave type, cut.
  fs::path Select(const FirmwareFileRecipe& recipe, const fs::path& name = "firmware.bin") {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(WriteFileBytes(path, BuildFirmwareFile(recipe)));
    session.file.selectedPath = path.string();
    VersionField version{};
    if (recipe.form == HeaderForm::Header128) {
      version = session.unit.DeviceIdentity.slaveType == 1 ? recipe.version1 : recipe.version2;
    } else {
      std::copy_n(recipe.version1.begin(), 14, version.begin());
    }
    CutVersionText(version);
    session.file.side1Version = session.file.side2Version = session.file.fileVersionText = version;
    return path;
  }

  UnitState Unit() const {
    UnitState state;
    backend_->InspectUnit(0, [&](const SimulatedUnit& unit) {
      state.toldOfFile = unit.FileToldOf();
      state.receiving = unit.Receiving();
      state.blocks = unit.BlocksReceived();
      state.mother = unit.MotherImage();
      state.slave = unit.SlaveImage();
      state.facts = unit.LastFileFacts();
    });
    return state;
  }

  // The images a file holds for the unit's types, as the unit must rebuild them.
  static std::pair<Bytes, Bytes> ChosenImages(const FirmwareFileRecipe& recipe, int motherType, int slaveType) {
    const auto& images = recipe.images;
    if (recipe.form == HeaderForm::Header64) {
      Bytes data = ImageBytes(images[0].seed, images[0].claimedSize);
      return {data, ImageBytes(images[1].seed, images[1].claimedSize)};
    }
    const auto& mother = images[motherType == 1 ? 0 : 2];
    const auto& slave = images[slaveType == 1 ? 1 : 3];
    return {ImageBytes(mother.seed, mother.claimedSize), ImageBytes(slave.seed, slave.claimedSize)};
  }

  // For a transfer that must end by a block's time-out: the waits shrink
  // at the transfer's pump before block `at`, when the start and every block
  // before it have had their answers in full-length waits.
  void TimeOutFromBlock(std::uint32_t at) {
    window_.onPump = [this, at] {
      if (session.transfer.startAccepted && Unit().blocks >= at) TimeOutAfter(session, AnswerWaitKind::ImageBlock, kSilentWait);
    };
  }

  std::vector<std::string> Traces() {
    std::lock_guard lock(traceMutex_);
    return traces_;
  }

  // Anything a run left of its scratch directory, or a final.bin in the
  // working directory.
  bool ScratchLeft() const {
    std::error_code ignored;
    return !fs::is_empty(dir_ / "runtime", ignored) ||
           fs::symlink_status("final.bin", ignored).type() != fs::file_type::not_found;
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static std::string Success(const std::string& label, const std::string& from, const std::string& to) {
    return "Device \"" + label + "\" successfully upgraded from version \"" + from + "\" to \"" + to + "\".";
  }
  static std::string Failure(const std::string& label, const std::string& from, const std::string& to) {
    return "Device \"" + label + "\" failed to upgrade from version \"" + from + "\" to \"" + to + "\".";
  }
  // The failure of a run that ended before the unit took any firmware.
  static std::string FailureNothingSent(const std::string& label, const std::string& from, const std::string& to) {
    return Failure(label, from, to) + " No firmware was sent to the device.";
  }

  RecordingWindow window_;
  std::unique_ptr<SimBackend> backend_;
  fs::path dir_;
  fs::path previousDir_;
  std::mutex traceMutex_;
  std::vector<std::string> traces_;
};

}  // namespace tavix::testing
