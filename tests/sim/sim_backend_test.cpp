// SPDX-License-Identifier: MIT
#include "sim/sim_backend.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "channel/report_channel.h"
#include "sim/sim_timing.h"
#include "test_platform.h"
#include "unit_requests.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

SimProfile ProfileOf(const char* json) {
  SimProfileLoad load = ParseSimProfile(json);
  EXPECT_TRUE(load.profile) << load.error;
  return load.profile.value_or(SimProfile{});
}

std::string Hex(const Bytes& bytes) {
  std::ostringstream out;
  for (std::uint8_t b : bytes) out << "0123456789abcdef"[b >> 4] << "0123456789abcdef"[b & 15];
  return out.str();
}

Bytes FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() / ("tavix-sim-" + std::string(info->name()) + "-" +
                                                       std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The backend seen through the real report channel, as the engine sees it.
class SimChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    channel.Close();
  }

  std::shared_ptr<HidDevice> OpenIntoChannel(SimBackend& backend, std::size_t unit = 0) {
    OpenResult opened = backend.Open(SimBackend::UnitPath(unit));
    EXPECT_TRUE(opened.device) << opened.reason;
    if (!opened.device) return nullptr;
    channel.Open(opened.device);
    return opened.device;
  }

  void Send(const Bytes& request) {
    channel.OutputReport.Write(0, request);
    channel.SendPending.Raise();
  }

  // Blocks until `answered` holds, woken by every input report; the limit
  // only ends a test whose answer never comes.
  bool WaitFor(const std::function<bool()>& answered, std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const std::uint64_t seen = channel.InputReportCount();
      if (answered()) return true;
      if (Clock::now() >= deadline) return false;
      channel.WaitForInputReport(seen, deadline);
    }
  }

  ReportChannel channel;
};

TEST_F(SimChannelTest, RequestMadeBeforeTheUnitIsOpenIsAnsweredOnceItOpens) {
  SimBackend backend(SimProfile{});
  channel.StartThreads();
  channel.InputReport.Fill(0, 10, 0xFF);
  Send(IdentifyRequest());
  OpenIntoChannel(backend);
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(0) == 0x08; }));
  EXPECT_EQ(channel.InputReport.Get(1), 'S');
  EXPECT_FALSE(channel.SendPending.IsRaised());
}

// A whole transfer at full-speed timing: the unit gets exactly the images
// sent, the transcript has every report, and the run takes at least the
// model's own time.
TEST_F(SimChannelTest, TransferReachesTheUnitWhole) {
  SimBackend backend(ProfileOf(R"({"units": [{"timing": "usb-full-speed"}]})"));
  const auto dir = TempDir();
  ASSERT_TRUE(backend.RecordTranscript(dir / "transcript.txt"));
  OpenIntoChannel(backend);
  channel.StartThreads();

  const Bytes mother = Pattern(2016, 7);
  const Bytes slave = Pattern(700, 8);
  const auto total = static_cast<std::uint32_t>(mother.size() + slave.size());
  const Bytes validate = ValidateRequest(mother.size(), slave.size());
  channel.InputReport.Fill(0, 255, 0);
  Send(validate);
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(1) == 0x01; }));
  EXPECT_EQ(channel.InputReport.Get(2), 0x11);

  const auto started = Clock::now();
  channel.InputReport.Fill(0, 10, 0xFF);
  Send(StartRequest());
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(1) == 0x01; }));

  // The utility's block loop: the unit's last answer picks the next block.
  constexpr std::size_t kBlocks = 4;
  channel.InputReport.Fill(0, 5, 0xFF);
  std::size_t motherIndex = 0, slaveIndex = 0;
  std::vector<std::uint8_t> wants;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    const std::uint8_t want = channel.InputReport.Get(1);
    const Bytes block = (i == 0 || want == 1) ? ImageBlock(kMotherPart, total, BlockOf(mother, motherIndex++))
                                              : ImageBlock(kSlavePart, total, BlockOf(slave, slaveIndex++));
    channel.InputReport.Set(1, 0);
    Send(block);
    ASSERT_TRUE(WaitFor([i, this] { return channel.InputReport.Get(2) == i; })) << "block " << i;
    wants.push_back(channel.InputReport.Get(1));
  }
  const auto elapsed = Clock::now() - started;
  EXPECT_EQ(wants, (std::vector<std::uint8_t>{1, 2, 2, 2}));
  // The start takes 42 ms (16 one-millisecond frames on the bus, 1 ms to
  // answer, a 25-ms erase), each block 21 ms (16 + 1, a 4-ms write).
  EXPECT_GE(elapsed, 42ms + static_cast<int>(kBlocks) * 21ms);

  ASSERT_TRUE(backend.WriteReceivedImages(dir));
  EXPECT_EQ(FileBytes(dir / "mother.bin"), mother);
  EXPECT_EQ(FileBytes(dir / "slave.bin"), slave);

  std::ifstream transcript(dir / "transcript.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(transcript, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2 * (2 + kBlocks));
  EXPECT_EQ(lines[0], "out " + Hex(validate));
  Bytes accepted(64, 0);
  accepted[0] = 0x01, accepted[1] = 0x01, accepted[2] = 0x11;
  EXPECT_EQ(lines[1], "in " + Hex(accepted));
  EXPECT_EQ(lines[2].substr(0, 8), "out 0102");
  EXPECT_EQ(lines[4].substr(0, 8), "out 0201");
  // Windows removes no file that is still open.
  transcript.close();
  backend.RecordTranscript({});
  std::filesystem::remove_all(dir);
}

// The reader thread picks up an answer the unit held, counted from the
// request's arrival and not before its bus and flash times are over either.
TEST_F(SimChannelTest, HeldAnswerReachesTheChannelAfterItsDelay) {
  SimBackend backend(ProfileOf(R"({"units": [{"timing": "usb-full-speed",
                                               "start": {"answer": "ready", "afterMs": 50}}]})"));
  OpenIntoChannel(backend);
  channel.StartThreads();
  channel.InputReport.Fill(0, 10, 0xFF);
  const auto sent = Clock::now();
  Send(StartRequest());
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(1) == 0x01; }, 10s));
  EXPECT_GE(Clock::now() - sent, 50ms);
  EXPECT_GE(Clock::now() - sent, BusTime(1024) + kAnswerLatency + kStartEraseTime);
  EXPECT_EQ(channel.InputReport.Get(2), 0x00);
}

TEST_F(SimChannelTest, UnplugFaultMakesTheUnitVanishAtItsBlock) {
  SimBackend backend(ProfileOf(R"({"units": [{"blocks": [{"at": 1, "do": "unplug"}]}]})"));
  const auto device = OpenIntoChannel(backend);
  channel.StartThreads();
  channel.InputReport.Fill(0, 255, 0);
  Send(ValidateRequest(3 * kBlockData, 0));
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(1) == 0x01; }));
  channel.InputReport.Fill(0, 10, 0xFF);
  Send(StartRequest());
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(1) == 0x01; }));
  channel.InputReport.Fill(0, 5, 0xFF);
  Send(ImageBlock(kMotherPart, 3 * kBlockData, Pattern(kBlockData, 1)));
  ASSERT_TRUE(WaitFor([this] { return channel.InputReport.Get(2) == 0; }));

  channel.InputReport.Set(1, 0);
  Send(ImageBlock(kMotherPart, 3 * kBlockData, Pattern(kBlockData, 2)));
  const auto deadline = Clock::now() + 20s;
  while (backend.IsPlugged(0) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(backend.IsPlugged(0));
  std::uint8_t report[64];
  EXPECT_EQ(device->Read(report, 0ms), -1);
  EXPECT_TRUE(HotplugSignalled(backend));
  const std::vector<HotplugEvent> events = backend.ReadHotplugEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, HotplugAction::Removed);
  EXPECT_EQ(events[0].path, "sim:unit0");
  EXPECT_NE(channel.InputReport.Get(2), 1);
}

TEST(SimBackend, EnumeratesUnitsAndForeignInterfaces) {
  SimBackend backend(ProfileOf(R"({"units": [{}, {"productId": "a366", "descriptionReadable": false,
                                               "inputReportLength": 46, "outputReportLength": 512}],
                                   "foreign": [{"productId": "5740"}]})"));
  const std::vector<HidInterface> interfaces = backend.Enumerate();
  ASSERT_EQ(interfaces.size(), 3u);
  EXPECT_EQ(interfaces[0].path, "sim:unit0");
  EXPECT_EQ(interfaces[0].vendorId, 0x0483);
  EXPECT_EQ(interfaces[0].productId, 0xA1D3);
  EXPECT_TRUE(interfaces[0].descriptionReadable);
  EXPECT_EQ(interfaces[1].path, "sim:unit1");
  EXPECT_EQ(interfaces[1].productId, 0xA366);
  EXPECT_FALSE(interfaces[1].descriptionReadable);
  EXPECT_EQ(interfaces[2].path, "sim:foreign0");
  EXPECT_EQ(interfaces[2].vendorId, 0x0483);
  EXPECT_EQ(interfaces[2].productId, 0x5740);

  const OpenResult unit = backend.Open("sim:unit1");
  ASSERT_TRUE(unit.device);
  EXPECT_EQ(unit.device->Lengths().input, 46);
  EXPECT_EQ(unit.device->Lengths().output, 512);

  // A foreign interface takes reports and never answers.
  const OpenResult foreign = backend.Open("sim:foreign0");
  ASSERT_TRUE(foreign.device);
  EXPECT_TRUE(foreign.device->Write(IdentifyRequest()));
  std::uint8_t report[64];
  EXPECT_EQ(foreign.device->Read(report, 10ms), 0);

  for (const char* path : {"sim:unit2", "sim:foreign1", "sim:unit", "/dev/hidraw0"}) {
    const OpenResult missing = backend.Open(path);
    EXPECT_FALSE(missing.device) << path;
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_FALSE(missing.reason.empty());
  }
}

TEST(SimBackend, EveryOpenDeviceGetsTheAnswersCutToItsReadLength) {
  SimBackend backend(SimProfile{});
  const auto first = backend.Open("sim:unit0").device;
  const auto second = backend.Open("sim:unit0").device;
  ASSERT_TRUE(first->Write(IdentifyRequest()));
  std::uint8_t whole[1024];
  std::uint8_t cut[10];
  EXPECT_EQ(first->Read(whole, 100ms), 64);
  EXPECT_EQ(whole[0], 0x08);
  EXPECT_EQ(second->Read(cut, 100ms), 10);
  EXPECT_EQ(cut[1], 'S');
  EXPECT_EQ(first->Read(whole, 0ms), 0);
}

TEST(SimBackend, UnplugEndsReadsAndReplugBringsAFreshUnit) {
  SimBackend backend(SimProfile{});
  const auto device = backend.Open("sim:unit0").device;
  ASSERT_TRUE(device->Write(ValidateRequest(100, 200)));
  EXPECT_FALSE(HotplugSignalled(backend));

  // A read that waits when the unit goes ends at once with -1: long before
  // its own time-out of ten minutes. (A read that had not yet begun to wait
  // ends with -1 as well.)
  std::uint8_t drain[64];
  ASSERT_EQ(device->Read(drain, 0ms), 64);  // the validate answer
  std::promise<void> reading;
  auto pending = std::async(std::launch::async, [&] {
    reading.set_value();
    return device->Read(drain, 10min);
  });
  reading.get_future().wait();
  std::this_thread::sleep_for(20ms);  // most likely inside the read's wait by now
  EXPECT_TRUE(backend.Unplug(0));
  ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the read went on after the unplug";
  EXPECT_EQ(pending.get(), -1);
  EXPECT_FALSE(device->Write(IdentifyRequest()));
  EXPECT_TRUE(backend.Enumerate().empty());
  EXPECT_FALSE(backend.Open("sim:unit0").device);
  EXPECT_FALSE(backend.Unplug(0));

  ASSERT_TRUE(HotplugSignalled(backend));
  std::vector<HotplugEvent> events = backend.ReadHotplugEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, HotplugAction::Removed);
  EXPECT_FALSE(HotplugSignalled(backend));

  EXPECT_TRUE(backend.Replug(0));
  events = backend.ReadHotplugEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, HotplugAction::Added);
  EXPECT_EQ(events[0].path, "sim:unit0");
  backend.InspectUnit(0, [](const SimulatedUnit& unit) { EXPECT_FALSE(unit.FileToldOf()); });

  std::uint8_t report[64];
  EXPECT_EQ(device->Read(report, 0ms), -1);
  const auto fresh = backend.Open("sim:unit0").device;
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(fresh->Write(IdentifyRequest()));
  EXPECT_EQ(fresh->Read(report, 100ms), 64);
  EXPECT_EQ(report[0], 0x08);
}

// A unit that arrives later is off the bus until its time, then plugged in
// with an Added event; one due in ten minutes does not hold up the
// backend's end.
TEST(SimBackend, AUnitThatArrivesLaterComesWithItsEvent) {
  SimProfile profile;
  profile.units.resize(3);
  profile.units[1].arrivesAfter = 50ms;
  profile.units[2].arrivesAfter = 10min;
  const auto begun = std::chrono::steady_clock::now();
  auto backend = std::make_unique<SimBackend>(profile);
  const auto paths = [&] {
    std::vector<std::string> found;
    for (const HidInterface& hid : backend->Enumerate()) found.push_back(hid.path);
    return found;
  };
  if (std::chrono::steady_clock::now() - begun < 50ms) {
    EXPECT_EQ(paths(), std::vector<std::string>{"sim:unit0"});
    EXPECT_FALSE(backend->Open("sim:unit1").device);
  }
  for (int i = 0; i < 6000 && !HotplugSignalled(*backend); ++i) std::this_thread::sleep_for(10ms);
  const std::vector<HotplugEvent> events = backend->ReadHotplugEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].action, HotplugAction::Added);
  EXPECT_EQ(events[0].path, "sim:unit1");
  EXPECT_EQ(paths(), (std::vector<std::string>{"sim:unit0", "sim:unit1"}));
  EXPECT_TRUE(backend->Open("sim:unit1").device);
  backend.reset();  // would wait for unit 2 if its thread were not stopped
}

// Each answer a profile can hold: held a minute it is not there (checked
// at once); held 50 ms it is there once that time has passed.
TEST(SimBackend, HeldAnswersComeAfterTheirDelay) {
  struct Case {
    const char* name;
    const char* unit;  // %d: afterMs
    std::vector<Bytes> before;  // answered at once
    Bytes request;              // its answer is held
    std::size_t at;             // that answer's byte `at` is `value`
    std::uint8_t value;
  };
  const Bytes twoBlocks = ValidateRequest(2 * kBlockData, 0);
  const Bytes block0 = ImageBlock(kMotherPart, 2 * kBlockData, Pattern(kBlockData, 1));
  const Case cases[] = {
      {"identify", R"({"identify": {"answer": "answer", "afterMs": %d}})", {}, IdentifyRequest(), 1, 'S'},
      {"read versions", R"({"readVersions": {"answer": "answer", "afterMs": %d}})", {}, ReadVersionsRequest(), 1, '0'},
      {"validate", R"({"validate": ["accept", {"answer": "reject", "afterMs": %d}]})", {twoBlocks}, twoBlocks, 2, 0x00},
      {"start", R"({"start": {"answer": "ready", "afterMs": %d}})", {twoBlocks}, StartRequest(), 1, 0x01},
      {"block ack", R"({"blocks": [{"at": 0, "do": "ack", "afterMs": %d}]})", {twoBlocks, StartRequest()}, block0, 1,
       0x01},
      {"block fail", R"({"blocks": [{"at": 0, "do": "fail", "afterMs": %d}]})", {twoBlocks, StartRequest()}, block0, 1,
       0x03},
  };
  for (const Case& c : cases) {
    for (const int afterMs : {60000, 50}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(afterMs));
      char unit[256];
      std::snprintf(unit, sizeof unit, c.unit, afterMs);
      SimBackend backend(ProfileOf(("{\"units\": [" + std::string(unit) + "]}").c_str()));
      const auto device = backend.Open("sim:unit0").device;
      std::uint8_t report[64];
      for (const Bytes& request : c.before) {
        ASSERT_TRUE(device->Write(request));
        ASSERT_EQ(device->Read(report, 5s), 64);
      }
      const auto sent = Clock::now();
      ASSERT_TRUE(device->Write(c.request));
      if (afterMs == 60000) {
        EXPECT_EQ(device->Read(report, 0ms), 0);
        EXPECT_EQ(backend.HeldAnswers(0), 1u);
        continue;
      }
      ASSERT_EQ(device->Read(report, 10s), 64);
      EXPECT_GE(Clock::now() - sent, 50ms);
      EXPECT_EQ(report[c.at], c.value);
      EXPECT_EQ(backend.HeldAnswers(0), 0u);
    }
  }
}

// Reads the next report within a generous limit: its byte 0, or -1.
int NextId(HidDevice& device) {
  std::uint8_t report[64];
  return device.Read(report, 20s) == 64 ? report[0] : -1;
}

// A held answer holds back the answer to the next request: both come once
// it is due, in request order. With "overtake" the next one passes it.
TEST(SimBackend, HeldAnswerHoldsBackTheNextUnlessItOvertakes) {
  struct Case {
    const char* validate;
    std::vector<int> ids;  // byte 0 of the answers, in the order read
    std::size_t stillHeld;
  };
  const Case cases[] = {
      {R"({"answer": "accept", "afterMs": 300})", {0x01, 0x08}, 0},
      {R"({"answer": "accept", "afterMs": 60000, "overtake": true})", {0x08}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.validate);
    SimBackend backend(ProfileOf((R"({"units": [{"validate": )" + std::string(c.validate) + "}]}").c_str()));
    const auto device = backend.Open("sim:unit0").device;
    const auto sent = Clock::now();
    ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
    ASSERT_TRUE(device->Write(IdentifyRequest()));
    std::vector<int> ids;
    for (std::size_t i = 0; i < c.ids.size(); ++i) ids.push_back(NextId(*device));
    EXPECT_EQ(ids, c.ids);
    if (c.stillHeld == 0) {
      EXPECT_GE(Clock::now() - sent, 300ms);
    }
    EXPECT_EQ(backend.HeldAnswers(0), c.stillHeld);
  }
}

// CMD_EXIT and unplugging drop the held answer and the answer waiting
// behind it; after CMD_EXIT nothing dropped holds back the next answer.
TEST(SimBackend, ExitOrUnplugDropsTheHeldAnswerAndThoseBehindIt) {
  SimBackend backend(ProfileOf(R"({"units": [{"validate": {"answer": "accept", "afterMs": 60000}}]})"));
  const auto device = backend.Open("sim:unit0").device;
  ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  EXPECT_EQ(backend.HeldAnswers(0), 2u);
  ASSERT_TRUE(device->Write(ExitRequest()));
  EXPECT_EQ(backend.HeldAnswers(0), 0u);
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  EXPECT_EQ(NextId(*device), 0x08);

  ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  EXPECT_EQ(backend.HeldAnswers(0), 2u);
  ASSERT_TRUE(backend.Unplug(0));
  EXPECT_EQ(backend.HeldAnswers(0), 0u);
}

// What reaches the reader and the transcript: the answers CMD_EXIT dropped
// (one held 300 ms, one waiting behind it) never come, not even once their
// time has passed; one that comes is written down when it is out.
TEST(SimBackend, DroppedAnswersNeverReachReaderOrTranscript) {
  SimBackend backend(ProfileOf(R"({"units": [{"validate": [{"answer": "reject", "afterMs": 300},
                                                           {"answer": "accept", "afterMs": 50}]}]})"));
  const auto dir = TempDir();
  ASSERT_TRUE(backend.RecordTranscript(dir / "transcript.txt"));
  const auto device = backend.Open("sim:unit0").device;
  std::uint8_t report[64];
  const auto held = Clock::now();
  ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  ASSERT_TRUE(device->Write(ExitRequest()));
  if (Clock::now() - held >= 300ms) GTEST_SKIP() << "the test was held up past the answer's time";
  EXPECT_EQ(device->Read(report, 600ms), 0);

  ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
  ASSERT_EQ(device->Read(report, 10s), 64);
  EXPECT_EQ(report[2], 0x11);
  ASSERT_TRUE(backend.RecordTranscript({}));

  std::ifstream transcript(dir / "transcript.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(transcript, line);) lines.push_back(line.substr(0, 10));
  EXPECT_EQ(lines, (std::vector<std::string>{"out 0103ff", "out 0101ff", "out 0104ff", "out 0103ff", "in 0101110"}));
  transcript.close();
  std::filesystem::remove_all(dir);
}

std::vector<std::string> TranscriptLines(const std::filesystem::path& file) {
  std::ifstream transcript(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(transcript, line);) lines.push_back(line);
  return lines;
}

// Raw reports reach the reader zero-filled, in their place among the
// answers: one due with the identity answer comes right after it, the
// validate answer waits for the identity answer but not for a raw report
// due 200 ms after it. Each has its "in" line, in the order read.
TEST(SimBackend, ThenReportsFollowTheirAnswerInOrderAndInTheTranscript) {
  SimBackend backend(ProfileOf(R"({"units": [{"identify": {"answer": "answer", "afterMs": 100,
                                                           "then": [{"report": "0c", "afterMs": 200},
                                                                    {"report": "0a0b"}]}}]})"));
  const auto dir = TempDir();
  ASSERT_TRUE(backend.RecordTranscript(dir / "transcript.txt"));
  const auto device = backend.Open("sim:unit0").device;
  const auto sent = Clock::now();
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  ASSERT_TRUE(device->Write(ValidateRequest(10, 10)));
  std::vector<Bytes> reports;
  for (int i = 0; i < 4; ++i) {
    Bytes report(64, 0xEE);
    ASSERT_EQ(device->Read(report, 20s), 64) << i;
    reports.push_back(report);
  }
  EXPECT_GE(Clock::now() - sent, 300ms);
  Bytes raw(64, 0);
  raw[0] = 0x0A, raw[1] = 0x0B;
  EXPECT_EQ(reports[0][0], 0x08);
  EXPECT_EQ(reports[1], raw);
  EXPECT_EQ(reports[2][0], 0x01);
  raw[0] = 0x0C, raw[1] = 0;
  EXPECT_EQ(reports[3], raw);
  ASSERT_TRUE(backend.RecordTranscript({}));

  std::vector<std::string> lines = TranscriptLines(dir / "transcript.txt");
  for (std::string& line : lines) line = line.substr(0, 10);
  EXPECT_EQ(lines, (std::vector<std::string>{"out 0101ff", "out 0103ff", "in 08534e3", "in 0a0b000", "in 0101110",
                                             "in 0c00000"}));
  std::filesystem::remove_all(dir);
}

// A raw report not out when CMD_EXIT arrives or the unit is pulled off
// the bus never comes, not even once its time has passed, and has no line.
TEST(SimBackend, ThenReportsNotOutAreDroppedByExitOrUnplug) {
  for (const bool unplug : {false, true}) {
    SCOPED_TRACE(unplug ? "unplug" : "exit");
    SimBackend backend(ProfileOf(R"({"units": [{"identify": {"answer": "answer",
                                                             "then": [{"report": "0c", "afterMs": 300}]}}]})"));
    const auto dir = TempDir();
    ASSERT_TRUE(backend.RecordTranscript(dir / "transcript.txt"));
    const auto device = backend.Open("sim:unit0").device;
    const auto sent = Clock::now();
    ASSERT_TRUE(device->Write(IdentifyRequest()));
    EXPECT_EQ(NextId(*device), 0x08);
    if (unplug) ASSERT_TRUE(backend.Unplug(0));
    else ASSERT_TRUE(device->Write(ExitRequest()));
    if (Clock::now() - sent >= 300ms) GTEST_SKIP() << "the test was held up past the report's time";
    std::uint8_t report[64];
    if (unplug) std::this_thread::sleep_for(600ms);
    else EXPECT_EQ(device->Read(report, 600ms), 0);
    ASSERT_TRUE(backend.RecordTranscript({}));
    const std::vector<std::string> lines = TranscriptLines(dir / "transcript.txt");
    ASSERT_EQ(lines.size(), unplug ? 2u : 3u);
    EXPECT_EQ(lines[1].substr(0, 5), "in 08");
    std::filesystem::remove_all(dir);
  }
}

// At full speed the start's answer is due 26 ms after the request is
// across the bus (the erase), an identification's 1 ms: written right
// after the start, the identification would be answered first, but the
// unit answers in order.
TEST(SimBackend, FullSpeedAnswersKeepTheirOrder) {
  SimBackend backend(ProfileOf(R"({"units": [{"timing": "usb-full-speed"}]})"));
  const auto device = backend.Open("sim:unit0").device;
  ASSERT_TRUE(device->Write(StartRequest()));
  ASSERT_TRUE(device->Write(IdentifyRequest()));
  EXPECT_EQ(NextId(*device), 0x01);
  EXPECT_EQ(NextId(*device), 0x08);
}

// A 1024-byte report occupies 16 one-millisecond frames; the start's answer
// follows 1 ms after it, once the 25-ms erase is done: 42 ms from the
// moment the write began, 26 ms from its return at the latest.
TEST(SimBackend, FullSpeedTimingHoldsWritesAndAnswers) {
  SimBackend backend(ProfileOf(R"({"units": [{"timing": "usb-full-speed"}]})"));
  const auto device = backend.Open("sim:unit0").device;
  const auto before = Clock::now();
  ASSERT_TRUE(device->Write(StartRequest()));
  const auto written = Clock::now();
  EXPECT_GE(written - before, 16ms);
  const auto earliestAnswer = before + 42ms;
  const auto latestAnswer = written + 26ms;

  // A read that takes nothing ready returns at once: empty while it ends
  // before the answer can be due, the answer once it began after the
  // answer was due at the latest.
  std::uint8_t report[64];
  const auto readFrom = Clock::now();
  const int got = device->Read(report, 0ms);
  const auto readUntil = Clock::now();
  if (readUntil < earliestAnswer) {
    EXPECT_EQ(got, 0) << "the answer came before the erase was done";
  }
  if (readFrom >= latestAnswer) {
    EXPECT_EQ(got, 64) << "the answer was held past its time";
  }
  if (got == 0) {
    ASSERT_EQ(device->Read(report, 60s), 64);
  }
  EXPECT_GE(Clock::now(), earliestAnswer);
  EXPECT_EQ(report[1], 0x01);
}

}  // namespace
}  // namespace tavix::testing
