// SPDX-License-Identifier: MIT
// tavix-upgrade-cli list, identify and upgrade against the simulated unit,
// run as processes in a scratch working directory (the automatic pick
// searches it), with a runtime directory of their own (where the upgrade
// makes its private scratch directory).
#include <fcntl.h>
#include <pty.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware_builder.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kReady = "Do you want to upgrade the device?  Browse a file for upgrade";
// What the plain console says in place of the window's two prompts, which
// name buttons a terminal does not have.
constexpr const char* kConsoleReady = "The unit is ready for an upgrade; checking the firmware file with it.";
constexpr const char* kConsoleAccepted = "The unit accepts the firmware file; upgrading it now.";
constexpr const char* kAccepted = "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
constexpr const char* kCompleted = "Device upgrade has been completed.";
constexpr const char* kDiscontinued = "Upgrade discontinued. Please re-connect the device in upgrade mode";
constexpr const char* kUploadFailed = "Communication error: The upload has failed. Please try again.";
constexpr const char* kSuccessSentence =
    "Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".";
constexpr const char* kFailureSentence =
    "Device \"SN000123\" failed to upgrade from version \"01.02.03\" to \"01.02.04\".";
// The failure of a run that ended before the unit took any firmware.
const std::string kNothingSentSentence = std::string(kFailureSentence) + " No firmware was sent to the device.";

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct RunResult {
  int exitCode = -1;  // -1: ended by a signal
  std::string out;
  std::string err;
};

std::vector<json> JsonLines(const std::string& out);

// The arguments as one line, for the trace of a failing case.
std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) line += arg + " ";
  return line;
}

// The events of one kind, in order.
std::vector<json> EventsOf(const std::vector<json>& events, const std::string& kind) {
  std::vector<json> found;
  for (const json& e : events)
    if (e.value("event", "") == kind) found.push_back(e);
  return found;
}

// A failure ends with one line of the front end's own on stderr, in its
// own terms: never the dialog's buttons.
void ExpectOwnVoice(const std::string& err, const std::string& part) {
  const std::vector<std::string> lines = Lines(err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("tavix-upgrade-cli: ", 0), 0u) << err;
  EXPECT_NE(lines.back().find(part), std::string::npos) << err;
  for (const char* dialogTerm : {"press", "button", "is not enabled"})
    EXPECT_EQ(lines.back().find(dialogTerm), std::string::npos) << err;
}

class CliUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    // The user's language is what a test's environment says, never the developer's.
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
    dir_ = fs::path(testing::TempDir()) /
           ("cli_unit_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "runtime");
  }
  void TearDown() override { fs::remove_all(dir_); }

  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Starts the CLI in dir_ with stdout and stderr going to files, with
  // `env` added to the environment.
  pid_t Spawn(const std::vector<std::string>& args, const Environment& env = {}) {
    // A waiter must not read the output of the run before.
    fs::remove(dir_ / "stdout");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
      unsetenv("COLUMNS");  // a developer's exported width must not reshape the output
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      const int out = open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(TAVIX_CLI_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(TAVIX_CLI_PATH, argv.data());
      _exit(127);
    }
    return pid;
  }

  RunResult Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "stdout"), Slurp(dir_ / "stderr")};
  }

  RunResult Run(const std::vector<std::string>& args, const Environment& env = {}) {
    return Wait(Spawn(args, env));
  }

  // Waits for the child at most `limit`; a child still running then is
  // killed and the wait fails.
  std::optional<RunResult> WaitWithin(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(10ms);
    }
    return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(dir_ / "stdout"), Slurp(dir_ / "stderr")};
  }

  // The lines of the transcript that start with `prefix`.
  std::size_t TranscriptCount(const fs::path& transcript, const std::string& prefix) {
    return std::ranges::count_if(Lines(Slurp(transcript)),
                                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
  }

  // Runs the upgrade of `file` with `extra` and --json; checks what every
  // event stream keeps: "start" first, "result" last with the exit code.
  std::vector<json> RunEvents(std::vector<std::string> args, RunResult& r) {
    args.push_back("--json");
    r = Run(args);
    std::vector<json> events = JsonLines(r.out);
    EXPECT_GE(events.size(), 2u) << r.out;
    if (events.size() < 2) return events;
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.front()["schema"], 1);
    EXPECT_EQ(events.front()["program"], "tavix-upgrade-cli");
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["exitCode"], r.exitCode);
    EXPECT_EQ(events.back()["result"], r.exitCode == 0 ? "success" : "failure");
    for (const json& e : events) EXPECT_TRUE(e.contains("event")) << e;
    return events;
  }

  // Waits until `done` holds (or the child has gone).
  bool WaitUntil(pid_t pid, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Waits until the child's stdout holds `text` (or the child has gone).
  bool WaitForOutput(pid_t pid, const std::string& text, std::chrono::seconds limit) {
    return WaitUntil(pid, [&] { return Slurp(dir_ / "stdout").find(text) != std::string::npos; }, limit);
  }

  std::string Profile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name) << text;
    return "--simulate=" + (dir_ / name).string();
  }

  // Set 1 fits the default simulated unit (slave boot version 00.00.07).
  fs::path Firmware(const std::string& name, std::size_t mother = 5000, std::size_t slave = 3000) {
    FirmwareFileRecipe recipe;
    recipe.image(ImageName::M1).claimedSize = mother;
    recipe.image(ImageName::S1).claimedSize = slave;
    recipe.image(ImageName::M2).claimedSize = 4000;
    recipe.image(ImageName::S2).claimedSize = 2000;
    recipe.version1 = FixedField("01.02.04");
    recipe.version2 = FixedField("01.02.04");
    const fs::path path = dir_ / name;
    EXPECT_TRUE(WriteFileBytes(path, BuildFirmwareFile(recipe)));
    return path;
  }

  fs::path dir_;
};

// Every line one JSON object.
std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> objects;
  for (const std::string& line : Lines(out)) {
    EXPECT_TRUE(json::accept(line)) << line;
    if (json::accept(line)) objects.push_back(json::parse(line));
  }
  return objects;
}

// The operations' lines in order, shortened to "op text" (or "op field
// text", "op control enabled") for matching.
std::vector<std::string> OpTrail(const std::vector<json>& objects) {
  std::vector<std::string> trail;
  for (const json& o : objects) {
    if (!o.contains("op")) continue;
    std::string line = o["op"];
    if (o.contains("field")) line += " " + o["field"].dump();
    if (o.contains("control")) line += " " + o["control"].dump();
    if (o.contains("enabled")) line += " " + o["enabled"].dump();
    if (o.contains("text")) line += " " + o["text"].get<std::string>();
    trail.push_back(line);
  }
  return trail;
}

// True when `wanted` occurs in `trail` in this order (other lines between).
::testing::AssertionResult InOrder(const std::vector<std::string>& trail, const std::vector<std::string>& wanted) {
  std::size_t next = 0;
  for (const std::string& line : trail)
    if (next < wanted.size() && line == wanted[next]) ++next;
  if (next == wanted.size()) return ::testing::AssertionSuccess();
  std::string all;
  for (const std::string& line : trail) all += "  " + line + "\n";
  return ::testing::AssertionFailure() << "missing in order: \"" << wanted[next] << "\"\nops:\n" << all;
}


// The window-operation stream stays as it was: a diagnostic of what the
// engine did to the window.
TEST_F(CliUnitTest, JsonOpsStreamAndWhatReachedTheUnit) {
  const fs::path file = Firmware("fw.bin");
  const RunResult r = Run({"upgrade", file.string(), "--simulate", "--json-ops", "--sim-received",
                           (dir_ / "received").string(), "--sim-transcript", (dir_ / "transcript.txt").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<json> objects = JsonLines(r.out);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects.back(), json({{"result", "success"}}));
  EXPECT_TRUE(InOrder(OpTrail(objects), {
                                            "ShowDeviceLists",
                                            "SetFieldText 1070 SN000123",
                                            "SetFieldText 1074 Tavix is connected",
                                            std::string("ShowMessage ") + kReady,
                                            "SetPathText " + file.string(),
                                            "SetFieldText 1071 01.02.04",
                                            std::string("ShowMessage ") + kAccepted,
                                            "SetControlEnabled 1020 false",
                                            "SetControlEnabled 1021 true",
                                            "SetPercentText 100 %",
                                            std::string("ShowMessage ") + kCompleted,
                                            "DoneBeep",
                                            std::string("ShowLastStatus ") + kSuccessSentence,
                                        }));
  // The command names its file to the engine: no file dialog is played.
  for (const json& o : objects) EXPECT_NE(o.value("op", ""), "AskFirmwareFile") << o;

  // The unit rebuilt exactly set 1's images; the run's scratch directory,
  // with its file, is gone and none was made in the working directory.
  const auto bytes = [](const fs::path& p) {
    const std::string s = Slurp(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_EQ(bytes(dir_ / "received" / "mother.bin"), ImageBytes(1, 5000));
  EXPECT_EQ(bytes(dir_ / "received" / "slave.bin"), ImageBytes(2, 3000));
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  EXPECT_FALSE(fs::exists(dir_ / "final.bin"));
  EXPECT_EQ(Slurp(dir_ / "transcript.txt").rfind("out 01", 0), 0u);
}

TEST_F(CliUnitTest, JsonEventsOfASuccess) {
  const fs::path file = Firmware("fw.bin");
  RunResult r;
  const std::vector<json> events = RunEvents({"upgrade", file.string(), "--simulate"}, r);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(events.front()["command"], "upgrade");

  const std::vector<json> units = EventsOf(events, "unit");
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0], json({{"event", "unit"},
                            {"path", "sim:unit0"},
                            {"serial", "SN000123"},
                            {"softwareVersion", "01.02.03"},
                            {"bootloaderVersion", "B0.00.05/00.00.07"},
                            {"status", "Tavix is connected"},
                            {"productId", 0xA1D3},
                            {"inUse", false}}));
  const std::vector<json> files = EventsOf(events, "file");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], file.string());
  EXPECT_EQ(files[0]["form"], "Header128");
  EXPECT_EQ(files[0]["upgradeMode"], "F");
  EXPECT_EQ(files[0]["version"], "01.02.04");
  EXPECT_EQ(files[0]["sizes"]["M1"], 5000);

  const std::vector<json> progress = EventsOf(events, "progress");
  ASSERT_GT(progress.size(), 2u);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i]["percent"], progress[i - 1]["percent"]);
    EXPECT_GE(progress[i]["block"], progress[i - 1]["block"]);
  }
  EXPECT_EQ(progress.back()["percent"], 100);
  EXPECT_EQ(progress.back()["block"], progress.back()["blocks"]);

  std::vector<std::string> messages;
  for (const json& m : EventsOf(events, "message")) messages.push_back(m["text"]);
  EXPECT_EQ(messages.back(), kCompleted);  // no connect-the-unit note after the success
  EXPECT_EQ(EventsOf(events, "status").back()["text"], kSuccessSentence);
  EXPECT_EQ(events.back()["sentence"], kSuccessSentence);
}

TEST_F(CliUnitTest, JsonEventsAndNotesOfEachFailure) {
  const std::string file = Firmware("fw.bin").string();
  fs::create_directories(dir_ / "folder.bin");
  std::ofstream(dir_ / "empty.bin").close();
  std::ofstream(dir_ / "script.bin") << "#!/bin/sh\necho hello\n";
  std::ofstream(dir_ / "zero.bin", std::ios::binary) << std::string(300, '\0');
  const std::string reject = Profile("reject.json", R"({"units": [{"validate": "reject"}]})");
  const std::string failBlock = Profile("fail.json", R"({"units": [{"blocks": [{"at": 2, "do": "fail"}]}]})");
  const std::string noUnit = Profile("none.json", R"({"units": []})");
  const std::string wrongTag = Profile("tag.json", R"({"units": [{"hardwareTag": "V02"}]})");
  const std::string silent = Profile("silent.json", R"({"units": [{"identify": "silent"}], "waitScale": 0.05})");
  const std::string two = Profile("two.json", R"({"units": [{}, {"serial": "SN000999"}]})");
  const std::string held = Profile("held.json", R"({"units": [{"inUse": true}]})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string notePart;   // in the last stderr line
    std::string eventKind;  // an event the stream must hold ("" for none)
    std::string eventText;
  };
  const Case cases[] = {
      {{"upgrade", file, noUnit}, 3, "no Tavix unit found", "message", "Note: Connect the device"},
      {{"identify", noUnit}, 3, "no Tavix unit found", "", ""},
      {{"upgrade", file, reject}, 1, "does not accept this firmware file", "message", "Warning: Invalid File"},
      {{"upgrade", file, failBlock}, 1, "the upgrade failed: the unit reported a failed transfer", "status",
       kFailureSentence},
      {{"upgrade", file, wrongTag}, 1, "not hardware this utility can upgrade", "message", "Incompatible Hardware."},
      {{"identify", wrongTag}, 1, "not hardware this utility can upgrade", "unit", ""},
      {{"upgrade", file, held}, 4, "is in use by another program", "message", "The unit is in use by another program"},
      {{"identify", held}, 4, "is in use by another program", "", ""},
      {{"identify", silent}, 1, "the unit did not answer; reset it into upgrade mode", "unit", ""},
      {{"upgrade", (dir_ / "missing.bin").string(), "--simulate"}, 1, "missing.bin is no firmware file: it does not exist",
       "", ""},
      {{"upgrade", (dir_ / "folder.bin").string(), "--simulate"}, 1, "it is a directory", "", ""},
      {{"upgrade", (dir_ / "empty.bin").string(), "--simulate"}, 1, "it is empty", "", ""},
      {{"upgrade", (dir_ / "script.bin").string(), "--simulate"}, 1, "it is a script", "", ""},
      // Its header is refused without asking the unit: not the unit's refusal.
      {{"upgrade", (dir_ / "zero.bin").string(), "--simulate"}, 1,
       "no upgrade was started: the file would be refused: the version of set 1", "", ""},
      // The pick is made before any unit is asked.
      {{"upgrade", "--auto", "--simulate"}, 1, "no upgrade was started: --auto needs exactly one", "", ""},
      {{"upgrade", file, two}, 2, "2 Tavix units are attached; choose one with --device PATH or --serial SN", "", ""},
      {{"identify", two, "--device", "/dev/hidraw99"}, 3, "no Tavix unit at /dev/hidraw99", "", ""},
      {{"identify", two, "--serial", "SN000555"}, 3, "no Tavix unit with serial SN000555", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    RunResult r;
    const std::vector<json> events = RunEvents(c.args, r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    ExpectOwnVoice(r.err, c.notePart);
    if (!events.empty()) {
      EXPECT_FALSE(events.back()["sentence"].get<std::string>().empty());
    }
    if (!c.eventKind.empty()) {
      const std::vector<json> found = EventsOf(events, c.eventKind);
      const bool seen = std::any_of(found.begin(), found.end(), [&](const json& e) {
        return c.eventText.empty() || e.value("text", "").find(c.eventText) != std::string::npos;
      });
      EXPECT_TRUE(seen) << r.out;
    }
  }
}

TEST_F(CliUnitTest, PlainOutputQuietAndAutomaticPick) {
  Firmware("Tavix Target Software 01.02.04.bin");
  const RunResult r = Run({"upgrade", "--auto", "--simulate"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  for (const char* expected :
       {"Device Serial No: SN000123", "Device Status: Tavix is connected", "Bootloader Version: B0.00.05/00.00.07",
        "Device Software Version: 01.02.03", "Software Version of File: 01.02.04", "Upgrade Mode: Firmware Upgrade",
        kConsoleReady, kConsoleAccepted, kCompleted}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << r.out;
  }
  for (const char* button : {"Browse a file", "press \"Upgrade\""})
    EXPECT_EQ(r.out.find(button), std::string::npos) << r.out;
  // Not a terminal: a line at most every 10 %, the last at 100 % with every block.
  std::vector<int> deciles;
  std::string lastProgress;
  for (const std::string& line : lines) {
    if (line.rfind("Progress: ", 0) != 0) continue;
    deciles.push_back(std::stoi(line.substr(10)) / 10);
    lastProgress = line;
  }
  ASSERT_GT(deciles.size(), 2u);
  EXPECT_TRUE(std::is_sorted(deciles.begin(), deciles.end()));
  EXPECT_EQ(std::adjacent_find(deciles.begin(), deciles.end()), deciles.end());
  EXPECT_EQ(lastProgress.rfind("Progress: 100 % (block ", 0), 0u) << lastProgress;
  EXPECT_EQ(lines.back(), std::string("Last Status: ") + kSuccessSentence);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.out.find("Note: Connect the device"), std::string::npos);

  const RunResult quiet = Run({"-q", "upgrade", "--auto", "--simulate"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, std::string("Last Status: ") + kSuccessSentence + "\n");
  const RunResult verbose = Run({"upgrade", "--auto", "--simulate", "--verbose"});
  EXPECT_NE(verbose.out.find("Unit sim:unit0: serial SN000123, software 01.02.03"), std::string::npos)
      << verbose.out;
}

TEST_F(CliUnitTest, SeveralUnitsListedAndChosen) {
  const std::string two = Profile(
      "two.json", R"({"units": [{}, {"serial": "SN000999", "softwareVersion": "01.02.00", "productId": 41830}]})");
  const RunResult list = Run({"list", two});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const std::vector<std::string> rows = Lines(list.out);
  ASSERT_EQ(rows.size(), 3u) << list.out;
  EXPECT_EQ(rows[0].rfind("PATH", 0), 0u);
  EXPECT_NE(rows[1].find("sim:unit0  SN000123  01.02.03"), std::string::npos) << list.out;
  EXPECT_NE(rows[2].find("sim:unit1  SN000999  01.02.00"), std::string::npos) << list.out;

  const RunResult listJson = Run({"list", two, "--json"});
  ASSERT_EQ(listJson.exitCode, 0);
  ASSERT_EQ(Lines(listJson.out).size(), 1u);
  const json units = json::parse(listJson.out);
  EXPECT_EQ(units["schema"], 1);
  ASSERT_EQ(units["units"].size(), 2u);
  EXPECT_EQ(units["units"][1]["serial"], "SN000999");
  EXPECT_EQ(units["units"][1]["productId"], 0xA366);

  const std::string file = Firmware("fw.bin").string();
  for (const auto& choice : std::vector<std::vector<std::string>>{{"--device", "sim:unit1"}, {"--serial", "SN000999"}}) {
    SCOPED_TRACE(choice[0]);
    std::vector<std::string> args{"upgrade", file, two, "--sim-received", (dir_ / "received").string()};
    args.insert(args.end(), choice.begin(), choice.end());
    RunResult r;
    const std::vector<json> events = RunEvents(args, r);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(EventsOf(events, "unit").size(), 1u);
    EXPECT_EQ(EventsOf(events, "unit")[0]["path"], "sim:unit1");
    EXPECT_NE(events.back()["sentence"].get<std::string>().find("SN000999"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "received" / "mother.bin"));
    fs::remove_all(dir_ / "received");
  }
  const RunResult none = Run({"list", Profile("none.json", R"({"units": []})"), "--json"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_EQ(json::parse(none.out)["units"], json::array());
}

TEST_F(CliUnitTest, UsageErrors) {
  const std::string file = Firmware("fw.bin").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;
  };
  const Case cases[] = {
      // The suggestions themselves are CommandSuggestion's table.
      {{"upgrde"}, 2, "tavix-upgrade-cli: unknown command 'upgrde'; did you mean 'upgrade'?\n"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'; the commands are info, list, identify, check and upgrade"},
      {{}, 2, "no command given"},
      {{"upgrade", "--simulate"}, 2, "upgrade needs FILE (or --auto"},
      {{"upgrade", file, "--auto", "--simulate"}, 2, "excludes"},
      {{"upgrade", file, file, "--simulate"}, 2, "tavix-upgrade-cli: "},
      {{"upgrade", file, "--bogus", "--simulate"}, 2, "--bogus"},
      {{"identify", "--simulate", "--json", "--json-ops"}, 2, "excludes"},
      {{"identify", "--simulate", "--device", "a", "--serial", "b"}, 2, "excludes"},
      {{"-q", "-v", "identify", "--simulate"}, 2, "excludes"},
      {{"list", "--sim-transcript", "t.txt"}, 2, "requires --simulate"},
      {{"list", Profile("broken.json", R"({"units": [{"colour": "red"}]})")}, 2, "simulation profile"},
      {{"identify", "--simulate", "--wait=0"}, 2, "--wait=0: SECONDS is a whole number from 1 to 86400"},
      {{"identify", "--simulate", "--wait=ten"}, 2, "--wait=ten: SECONDS"},
      {{"list", "--simulate", "--wait"}, 2, "--wait"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("tavix-upgrade-cli: ", 0), 0u) << r.err;
  }
  for (const char* flag : {"--version", "-V"}) {
    const RunResult r = Run({flag});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("tavix-upgrade-cli ") + TAVIX_VERSION + "\n");
  }
  const RunResult help = Run({"upgrade", "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--serial"), std::string::npos) << help.out;
}

// What the simulation writes never lands on the firmware file, and no folder
// is made for it: refused before anything runs (the file keeps its bytes,
// no unit is asked), with one JSON error object for a --json reader.
TEST_F(CliUnitTest, SimulationOutputsNeverWriteOverTheFirmware) {
  const fs::path file = Firmware("fw.bin");
  const std::string original = Slurp(file);
  fs::create_directories(dir_ / "images");
  const fs::path asMother = dir_ / "images" / "mother.bin";
  fs::create_hard_link(file, asMother);
  fs::create_symlink(file, dir_ / "link.bin");
  Firmware("Tavix Target Software 01.02.04.bin");
  struct Case {
    std::vector<std::string> args;
    std::string errPart;
  };
  const Case cases[] = {
      {{"upgrade", file.string(), "--sim-transcript", file.string()}, "would write over the firmware file"},
      {{"upgrade", file.string(), "--sim-transcript", (dir_ / "." / "link.bin").string()},
       "would write over the firmware file"},
      {{"upgrade", "--auto", "--sim-transcript", "Tavix Target Software 01.02.04.bin"},
       "would write over the firmware file"},
      {{"upgrade", asMother.string(), "--sim-received", (dir_ / "images").string()},
       "would write over the firmware file"},
      {{"upgrade", file.string(), "--sim-transcript", (dir_ / "no" / "t.txt").string()},
       "the folder " + (dir_ / "no").string() + " does not exist (it is not created)"},
      {{"identify", "--sim-received", (dir_ / "no" / "deeper").string()}, "does not exist (it is not created)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--simulate", "--json"});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    const std::vector<json> objects = JsonLines(r.out);
    ASSERT_EQ(objects.size(), 1u) << r.out;
    EXPECT_EQ(objects[0]["event"], "error");
    EXPECT_EQ(objects[0]["exitCode"], 2);
    EXPECT_NE(objects[0]["error"].get<std::string>().find(c.errPart), std::string::npos);
    EXPECT_EQ(Slurp(file), original);
    EXPECT_FALSE(fs::exists(dir_ / "no"));
  }
}

// Images the simulation cannot write after a successful run are an error
// of their own: the run's success sentence stays its status, the result is
// the failure to write them, never "failure" with a success sentence.
TEST_F(CliUnitTest, ReceivedImagesThatCannotBeWrittenAreAnErrorOfTheirOwn) {
  const fs::path file = Firmware("fw.bin");
  std::ofstream(dir_ / "taken") << "a file where the folder should be";
  RunResult r;
  const std::vector<json> events =
      RunEvents({"upgrade", file.string(), "--simulate", "--sim-received", (dir_ / "taken").string()}, r);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(EventsOf(events, "status").back()["text"], kSuccessSentence);
  EXPECT_EQ(events.back()["result"], "failure");
  EXPECT_NE(events.back()["sentence"].get<std::string>().find("cannot write the received images"),
            std::string::npos)
      << events.back();
  ExpectOwnVoice(r.err, "cannot write the received images");
}

// A command that chose no unit has no received images for --sim-received
// to write: that note follows the command's own, but the exit status and the
// result's sentence stay the command's (no unit, or several and none chosen).
TEST_F(CliUnitTest, NoReceivedImagesLeaveTheExitStatusOfACommandThatChoseNoUnit) {
  const std::string file = Firmware("fw.bin").string();
  const std::string noUnit = Profile("none.json", R"({"units": []})");
  const std::string two = Profile("two.json", R"({"units": [{}, {"serial": "SN000999"}]})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string notePart;
  };
  const Case cases[] = {
      {{"upgrade", file, noUnit}, 3, "no Tavix unit found"},
      {{"identify", noUnit}, 3, "no Tavix unit found"},
      {{"upgrade", file, two}, 2, "2 Tavix units are attached; choose one"},
      {{"identify", two}, 2, "2 Tavix units are attached; choose one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--sim-received", (dir_ / "received").string()});
    RunResult r;
    const std::vector<json> events = RunEvents(args, r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back()["sentence"].get<std::string>().find(c.notePart), std::string::npos) << events.back();
    const std::vector<std::string> notes = Lines(r.err);
    ASSERT_EQ(notes.size(), 2u) << r.err;
    EXPECT_NE(notes[0].find(c.notePart), std::string::npos) << r.err;
    EXPECT_EQ(notes[1], "tavix-upgrade-cli: no simulated unit was chosen, so there are no received images to write");
    EXPECT_FALSE(fs::exists(dir_ / "received"));
    const RunResult plain = Run(args);
    EXPECT_EQ(plain.exitCode, c.exitCode) << plain.err;
  }
}

// Without --simulate a unit command works on real units only, never on the
// simulated one, whatever the machine has attached. identify and upgrade
// are sent to the simulated unit's path, which no real unit has: they must
// find nothing there, and no real unit is touched.
TEST_F(CliUnitTest, WithoutSimulateNoSimulatedUnitIsUsed) {
  const std::string file = Firmware("fw.bin").string();
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exitCode;  // list: 0 with real units attached, else 3
  };
  const Case cases[] = {
      {{"list", "--json"}, std::nullopt},
      {{"identify", "--device", "sim:unit0", "--json"}, 3},
      {{"upgrade", file, "--device", "sim:unit0", "--json"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const RunResult r = Run(c.args);
    if (c.exitCode) {
      EXPECT_EQ(r.exitCode, *c.exitCode) << r.out << r.err;
    } else {
      EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.exitCode << r.err;
    }
    // The simulated unit's serial never shows; nor does a unit at its path.
    EXPECT_EQ(r.out.find("SN000123"), std::string::npos) << r.out;
    for (const json& object : JsonLines(r.out)) {
      EXPECT_NE(object.value("event", ""), "unit") << object;
      for (const json& unit : object.value("units", json::array()))
        EXPECT_NE(unit.value("path", "").rfind("sim:", 0), 0u) << unit;
    }
  }
}

// A profile's waitScale sets the length of the command's answer waits: the
// identification of a silent unit, 1 s for a real unit, lasts 3 s with a
// scale of 3. (The scale lengthens rather than shortens here: a wait never
// ends before its time, whatever the machine's load, while a shortened one
// would cut the answered waits short too.)
TEST_F(CliUnitTest, TheProfilesWaitScaleSetsTheWaits) {
  const std::string silent = Profile("silent.json", R"({"units": [{"identify": "silent"}], "waitScale": 3})");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Spawn({"identify", silent});
  const std::optional<RunResult> r = WaitWithin(pid, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r) << "still waiting after 60 s";
  EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
  ExpectOwnVoice(r->err, "the unit did not answer");
  EXPECT_GE(took, 2500ms) << "the identification's wait was not scaled: it took "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A transcript that cannot be written is refused before anything runs, by
// its name.
TEST_F(CliUnitTest, AnUnwritableTranscriptIsNamed) {
  const fs::path folder = dir_ / "a folder";  // exists, so only the file itself cannot be written
  fs::create_directories(folder);
  const RunResult r = Run({"identify", "--simulate", "--sim-transcript", folder.string()});
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_EQ(r.err, "tavix-upgrade-cli: cannot write the transcript " + folder.string() + "\n");
}

// -q prints only the result line (the unit line of identify, the table of
// list, the Last Status of upgrade) and errors; -v adds what the front end
// does (the unit and the file it works with); list prints its table at
// every verbosity.
TEST_F(CliUnitTest, QuietAndVerboseOutput) {
  const std::string file = Firmware("fw.bin").string();
  const std::string noUnit = Profile("none.json", R"({"units": []})");
  const std::string table =
      "PATH       SERIAL    SOFTWARE  BOOT LOADERS       STATUS\n"
      "sim:unit0  SN000123  01.02.03  B0.00.05/00.00.07  Tavix is connected\n";
  const std::string unitLine =
      "Unit sim:unit0: serial SN000123, software 01.02.03, boot loaders B0.00.05/00.00.07, Tavix is connected";
  const std::string fileLine = "File " + file + ": Header128, ";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::optional<std::string> out;    // the whole of stdout, when it is known
    std::vector<std::string> present;  // lines of stdout (a prefix for the file line)
    std::vector<std::string> absent;
    std::string err;  // the whole of stderr
  };
  const Case cases[] = {
      {{"list", "--simulate"}, 0, table, {}, {}, ""},
      {{"-v", "list", "--simulate"}, 0, table, {}, {}, ""},
      {{"-q", "list", "--simulate"}, 0, table, {}, {}, ""},
      {{"-q", "identify", "--simulate"}, 0, unitLine + "\n", {}, {}, ""},
      {{"identify", "--simulate", "-q"}, 0, unitLine + "\n", {}, {}, ""},
      {{"-v", "identify", "--simulate"}, 0, std::nullopt, {"Unit sim:unit0", "Device Serial No: SN000123", unitLine}, {},
       ""},
      {{"identify", "--simulate"}, 0, std::nullopt, {"Device Serial No: SN000123", unitLine}, {"Unit sim:unit0"}, ""},
      {{"-v", "upgrade", file, "--simulate"}, 0, std::nullopt, {unitLine, fileLine, "Device upgrade has been completed."},
       {}, ""},
      {{"upgrade", file, "--simulate"}, 0, std::nullopt, {"Device upgrade has been completed."}, {unitLine, fileLine},
       ""},
      // An error still says so on stderr; stdout stays empty.
      {{"-q", "identify", noUnit}, 3, "", {}, {},
       "tavix-upgrade-cli: no Tavix unit found; put the unit into upgrade mode, connect it and run the command again\n"},
      {{"-q", "list", noUnit}, 3, "", {}, {},
       "tavix-upgrade-cli: no Tavix unit found; put the unit into upgrade mode and connect it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.out) {
      EXPECT_EQ(r.out, *c.out);
    }
    const std::vector<std::string> lines = Lines(r.out);
    const auto shown = [&](const std::string& wanted) {
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return wanted == fileLine ? line.rfind(wanted, 0) == 0 : line == wanted;
      });
    };
    for (const std::string& wanted : c.present) EXPECT_TRUE(shown(wanted)) << wanted << "\n" << r.out;
    for (const std::string& unwanted : c.absent) EXPECT_FALSE(shown(unwanted)) << unwanted << "\n" << r.out;
  }
}

// The console's own usage notes: where an option belongs, what a misspelt
// option meant, and one JSON object for a --json reader.
TEST_F(CliUnitTest, UsageNotesThatSayWhatToDo) {
  const std::string file = Firmware("fw.bin").string();
  struct Case {
    std::vector<std::string> args;
    std::string errPart;
  };
  const Case cases[] = {
      {{"--simulate", "upgrade", file}, "--simulate is an option of 'upgrade' and goes after it"},
      {{"--trace", "identify", "--simulate"}, "--trace is an option of 'identify' and goes after it"},
      {{"upgrade", file, "--simulat"}, "unknown option '--simulat' for 'upgrade'; did you mean '--simulate'?"},
      {{"identify", "--simulate", "--serail", "SN1"}, "did you mean '--serial'?"},
      {{"upgrade", file, "--simulate", "--progress=fancy"}, "--progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    for (const bool withJson : {false, true}) {
      std::vector<std::string> args = c.args;
      if (withJson) args.push_back("--json");
      const RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
      EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
      if (withJson) {
        ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
        EXPECT_EQ(json::parse(r.out)["event"], "error");
      } else {
        EXPECT_TRUE(r.out.empty()) << r.out;
      }
    }
  }
}

// On a terminal the progress is redrawn in place, percentage first, and no
// redrawn line ever reaches the last column (where it would wrap, which a
// braille line shows as garbage): a bar sized to the terminal from 60
// columns on, the bare percentage below that or with TERM=dumb.
TEST_F(CliUnitTest, ProgressFitsTheTerminal) {
  const std::string file = Firmware("fw.bin", 60000, 20000).string();
  enum class Shown { Bar, Percent, None };
  struct Case {
    unsigned short columns;
    const char* term;
    std::vector<std::string> extra;
    Shown shown;
  };
  const Case cases[] = {
      {100, "xterm", {}, Shown::Bar},
      {40, "xterm", {}, Shown::Percent},
      {100, "dumb", {}, Shown::Percent},
      {40, "xterm", {"--progress=bar"}, Shown::Bar},
      {100, "xterm", {"--progress=plain"}, Shown::Percent},
      {100, "xterm", {"--progress=none"}, Shown::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, TERM=" + c.term + (c.extra.empty() ? "" : " " + c.extra[0]));
    int terminal = -1;
    winsize size{};
    size.ws_col = c.columns;
    size.ws_row = 24;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
      setenv("TERM", c.term, 1);
      unsetenv("COLUMNS");
      std::vector<std::string> args{TAVIX_CLI_PATH, "upgrade", file, "--simulate"};
      args.insert(args.end(), c.extra.begin(), c.extra.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(TAVIX_CLI_PATH, argv.data());
      _exit(127);
    }
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(got));
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;

    // Every piece between two carriage returns or line feeds is one drawing.
    std::vector<std::string> drawings;
    std::string piece;
    for (const char ch : out) {
      if (ch == '\r' || ch == '\n') {
        if (!piece.empty()) drawings.push_back(piece);
        piece.clear();
      } else {
        piece += ch;
      }
    }
    std::size_t bars = 0, percents = 0;
    for (const std::string& drawing : drawings) {
      EXPECT_LE(drawing.size(), c.columns) << drawing;  // every text line too, broken between words
      const std::string shown = drawing.substr(0, drawing.find_last_not_of(' ') + 1);
      if (shown.find(" %") == std::string::npos || shown.rfind("Progress", 0) == 0) continue;
      EXPECT_LT(drawing.size(), c.columns) << drawing;
      ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(shown[0]))) << drawing;  // the percentage first
      if (shown.find(" % [") != std::string::npos) ++bars;
      else if (shown.size() == shown.find(" %") + 2) ++percents;
    }
    EXPECT_EQ(bars > 0, c.shown == Shown::Bar) << out;
    EXPECT_EQ(percents > 0, c.shown == Shown::Percent) << out;
    if (c.shown == Shown::Bar) {
      EXPECT_NE(out.find("100 % [####"), std::string::npos) << out;
    }
    if (c.shown == Shown::Percent) {
      EXPECT_NE(out.find("\r100 %"), std::string::npos) << out;
    }
  }
}

// Bytes of the unit that are not UTF-8 reach the JSON stream as U+FFFD and
// the terminal as \xHH, never as raw bytes.
TEST_F(CliUnitTest, UnitTextsThatAreNotUtf8) {
  std::string report = "08";                  // IDENTITY report
  report += "53ff80c3";                       // serial: 'S', 0xFF, 0x80, 0xC3 (a cut UTF-8 sequence)
  report += "4e" + std::string(2 * 10, 'f');  // 'N', then 0xFF up to byte 15
  const auto hex = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += "0123456789abcdef"[c >> 4], out += "0123456789abcdef"[c & 15];
    return out;
  };
  report += hex("01.02.03B0.00.0500.00.07V01   ");
  report += std::string(2 * (64 - 46), '0');
  const std::string profile = Profile("odd.json", R"({"units": [{"identityReport": ")" + report + R"("}]})");

  RunResult jsonRun;
  const std::vector<json> events = RunEvents({"identify", profile}, jsonRun);
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.out << jsonRun.err;
  ASSERT_EQ(EventsOf(events, "unit").size(), 1u);
  EXPECT_EQ(EventsOf(events, "unit")[0]["serial"], "S\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDN");

  const RunResult plain = Run({"identify", profile});
  EXPECT_NE(plain.out.find("Device Serial No: S\\xFF\\x80\\xC3N\n"), std::string::npos) << plain.out;
}

TEST_F(CliUnitTest, TraceLinesAreWholeAndMarked) {
  const RunResult r = Run({"upgrade", Firmware("fw.bin").string(), "--simulate", "--trace", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("trace: ", 0), 0u) << line;
    EXPECT_GT(line.size(), 7u);
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "trace: tovin Got it"), lines.end()) << r.err;
}

// --trace-file appends the same lines to a file, each after its time, and
// leaves stderr to the notes; with --trace it is refused.
TEST_F(CliUnitTest, TraceFileTakesTheTraceWithItsTimes) {
  const fs::path trace = dir_ / "trace.log";
  const RunResult r = Run({"upgrade", Firmware("fw.bin").string(), "--simulate", "--trace-file", trace.string(), "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("trace: "), std::string::npos) << r.err;
  std::ifstream in(trace);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_EQ(line.find("Z ", 19), 23u) << line;
  EXPECT_NE(std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.ends_with("Z tovin Got it"); }),
            lines.end());
  EXPECT_EQ(Run({"identify", "--simulate", "--trace", "--trace-file", trace.string()}).exitCode, 2);
  EXPECT_NE(Run({"identify", "--simulate", "--trace-file", (dir_ / "none" / "t.log").string()}).exitCode, 0);
}

// During the transfer each stop signal is the Cancel button: the unit hears
// the end of the transfer and the run ends with its failure sentence.
TEST_F(CliUnitTest, StopSignalsDuringTheTransferAreCancel) {
  // About 800 blocks at 21 ms each: the transfer lasts some 17 s, however
  // late the signal comes after its first progress; once signalled it ends
  // at once.
  const std::string file = Firmware("fw.bin", 600000, 200000).string();
  const std::string profile = Profile("slow.json", R"({"units": [{"timing": "usb-full-speed"}]})");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t pid = Spawn({"upgrade", file, profile, "--json"});
    ASSERT_TRUE(WaitForOutput(pid, "\"event\":\"progress\"", 60s)) << Slurp(dir_ / "stdout");
    kill(pid, signal);
    const RunResult r = Wait(pid);
    ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::vector<json> events = JsonLines(r.out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["result"], "failure");
    EXPECT_EQ(events.back()["sentence"], kFailureSentence);
    const std::vector<json> messages = EventsOf(events, "message");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back()["text"], kDiscontinued);
    for (const json& p : EventsOf(events, "progress")) EXPECT_LT(p["percent"], 100);
    ExpectOwnVoice(r.err, "the upgrade was cancelled");
  }
}

// A stop signal ends every wait of a run at once, however long the unit
// stays silent: during the run's announcement the run ends before the
// start, during the start's wait and a block's wait the transfer stops
// there. Each silence below would hold the program for many minutes; a run
// that heard the signal ends within seconds, with the unit told nothing
// more, its result given and its scratch directory gone.
TEST_F(CliUnitTest, EveryWaitOfARunEndsAtAStopSignal) {
  const std::string file = Firmware("fw.bin").string();
  const fs::path transcript = dir_ / "transcript.txt";
  struct Case {
    const char* name;
    std::string unit;      // the silence
    std::string request;   // the transcript shows the request the unit is silent to
    std::size_t requests;  // this many times
    int signal;
  };
  const Case cases[] = {
      {"announcement", R"("validate": ["accept", "silent"])", "out 0103", 2, SIGINT},
      {"start", R"("start": ["silent"])", "out 0102", 1, SIGTERM},
      {"block", R"("blocks": [{"at": 2, "do": "silent"}])", "out 02", 3, SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string profile =
        Profile(std::string(c.name) + ".json", R"({"units": [{)" + c.unit + R"(}], "waitScale": 100})");
    fs::remove(transcript);  // the case before's
    const pid_t pid = Spawn({"upgrade", file, profile, "--json", "--sim-transcript", transcript.string()});
    ASSERT_TRUE(WaitUntil(pid, [&] { return TranscriptCount(transcript, c.request) == c.requests; }, 60s))
        << Slurp(transcript);
    const std::size_t blocksBefore = TranscriptCount(transcript, "out 02");
    kill(pid, c.signal);
    const std::optional<RunResult> r = WaitWithin(pid, 30s);
    ASSERT_TRUE(r) << "still waiting long after the signal";
    EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
    const std::vector<json> events = JsonLines(r->out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["sentence"], c.request == "out 02" ? std::string(kFailureSentence) : kNothingSentSentence);
    EXPECT_EQ(EventsOf(events, "message").back()["text"], kDiscontinued);
    // Nothing is drawn after the Cancel's message: the run is ending.
    const auto cancelled = std::find_if(events.begin(), events.end(),
                                        [](const json& e) { return e.value("text", "") == kDiscontinued; });
    EXPECT_EQ(std::count_if(cancelled, events.end(), [](const json& e) { return e["event"] == "progress"; }), 0)
        << r->out;
    EXPECT_NE(r->err.find("tavix-upgrade-cli: cancelling the upgrade"), std::string::npos) << r->err;
    ExpectOwnVoice(r->err, "the upgrade was cancelled");
    EXPECT_EQ(TranscriptCount(transcript, "out 02"), blocksBefore);
    if (std::string(c.name) == "announcement") {
      EXPECT_EQ(TranscriptCount(transcript, "out 0102"), 0u);
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
  }
}

// Ctrl+C pressed again while the first press's Cancel is under way (the
// unit is silent to a block): the Cancel runs to its end all the same, so
// the scratch file is removed and the result given.
TEST_F(CliUnitTest, SecondCtrlCLeavesNoScratchFileBehind) {
  const std::string file = Firmware("fw.bin").string();
  const std::string profile =
      Profile("silent.json", R"({"units": [{"blocks": [{"at": 2, "do": "silent"}]}], "waitScale": 100})");
  const fs::path transcript = dir_ / "transcript.txt";
  const pid_t pid = Spawn({"upgrade", file, profile, "--json", "--sim-transcript", transcript.string()});
  ASSERT_TRUE(WaitUntil(pid, [&] { return TranscriptCount(transcript, "out 02") == 3; }, 60s)) << Slurp(transcript);
  kill(pid, SIGINT);
  WaitUntil(pid, [&] { return Slurp(dir_ / "stderr").find("cancelling") != std::string::npos; }, 30s);
  kill(pid, SIGINT);
  const std::optional<RunResult> r = WaitWithin(pid, 30s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
  const std::vector<json> events = JsonLines(r->out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event"], "result");
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));
}

// A reader that goes away mid-transfer (`| head`) is a Cancel: the run ends
// in order (result sentence, scratch directory removed, exit 1) instead of
// dying of SIGPIPE. A full device is an error of its own.
TEST_F(CliUnitTest, ClosedOrFullOutput) {
  const std::string file = Firmware("fw.bin", 600000, 200000).string();
  const std::string profile = Profile("slow.json", R"({"units": [{"timing": "usb-full-speed"}]})");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    unsetenv("COLUMNS");
    const int err = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out[1], STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out[0]);
    execl(TAVIX_CLI_PATH, TAVIX_CLI_PATH, "upgrade", file.c_str(), profile.c_str(), "--json", nullptr);
    _exit(127);
  }
  close(out[1]);
  std::string seen;
  char buffer[4096];
  while (seen.find("\"event\":\"progress\"") == std::string::npos) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    ASSERT_GT(got, 0) << seen;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string err = Slurp(dir_ / "stderr");
  EXPECT_NE(err.find("the upgrade was cancelled"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot write the output: Broken pipe"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_empty(dir_ / "runtime"));

  const std::string small = Firmware("small.bin").string();
  const std::string command = std::string("cd '") + dir_.string() + "' && XDG_RUNTIME_DIR=runtime COLUMNS= '" +
                              TAVIX_CLI_PATH + "' upgrade '" + small + "' --simulate >/dev/full 2>stderr";
  const int full = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(full) ? WEXITSTATUS(full) : -1, 1);
  EXPECT_NE(Slurp(dir_ / "stderr").find("cannot write the output: No space left on device"), std::string::npos)
      << Slurp(dir_ / "stderr");
}

// Ctrl+C while the unit holds its answer to the run's own announcement: the
// run ends there with the failure sentence; the unit is never asked to start
// and gets no block.
TEST_F(CliUnitTest, CtrlCDuringTheAnnouncementEndsTheRunBeforeTheStart) {
  const std::string file = Firmware("fw.bin").string();
  // The Browse check is answered at once, the run's announcement 5 s late
  // (well inside its wait, so that a run that missed the signal would go on
  // to start the unit).
  const std::string profile =
      Profile("held.json", R"({"units": [{"validate": ["accept", {"answer": "accept", "afterMs": 5000}]}]})");
  const fs::path transcript = dir_ / "transcript.txt";
  const fs::path received = dir_ / "received";
  const auto isAnnouncement = [](const std::string& line) { return line.rfind("out 0103", 0) == 0; };
  const pid_t pid = Spawn({"upgrade", file, profile, "--json", "--sim-transcript", transcript.string(),
                           "--sim-received", received.string()});
  ASSERT_TRUE(WaitUntil(
      pid, [&] { return std::ranges::count_if(Lines(Slurp(transcript)), isAnnouncement) == 2; }, 20s))
      << Slurp(transcript);
  kill(pid, SIGINT);
  const RunResult r = Wait(pid);
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::vector<json> events = JsonLines(r.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["result"], "failure");
  EXPECT_EQ(events.back()["sentence"], kNothingSentSentence);

  for (const std::string& line : Lines(Slurp(transcript))) {
    EXPECT_NE(line.rfind("out 0102", 0), 0u) << line;
    EXPECT_NE(line.rfind("out 02", 0), 0u) << line;
  }
  for (const char* image : {"mother.bin", "slave.bin"}) {
    std::error_code error;
    EXPECT_EQ(fs::file_size(received / image, error), 0u) << image;
  }
}

// Outside a run a stop signal ends the program within moments, also inside
// a wait that takes no window events (the identification of a silent
// unit), and a JSON reader still gets its result.
TEST_F(CliUnitTest, StopSignalOutsideARunEndsTheProgramWithItsResult) {
  // The identification waits 100 s for this silent unit.
  const std::string profile = Profile("silent.json", R"({"units": [{"identify": "silent"}], "waitScale": 100})");
  for (const std::vector<std::string>& form : std::vector<std::vector<std::string>>{{"--json"}, {}}) {
    SCOPED_TRACE(form.empty() ? "plain" : "json");
    const fs::path transcript = dir_ / "transcript.txt";
    fs::remove(transcript);  // the run before's
    std::vector<std::string> args{"identify", profile, "--sim-transcript", transcript.string()};
    args.insert(args.end(), form.begin(), form.end());
    const pid_t pid = Spawn(args);
    ASSERT_TRUE(WaitUntil(pid, [&] { return TranscriptCount(transcript, "out 01") > 0; }, 60s))
        << Slurp(transcript);
    kill(pid, SIGINT);
    const std::optional<RunResult> r = WaitWithin(pid, 30s);
    ASSERT_TRUE(r) << "still waiting long after the signal";
    EXPECT_EQ(r->exitCode, 1) << r->out << r->err;
    EXPECT_NE(r->err.find("tavix-upgrade-cli: interrupted"), std::string::npos) << r->err;
    if (!form.empty()) {
      const std::vector<json> events = JsonLines(r->out);
      ASSERT_GE(events.size(), 2u) << r->out;
      EXPECT_EQ(events.front()["event"], "start");
      EXPECT_EQ(events.back()["event"], "result");
      EXPECT_EQ(events.back()["exitCode"], 1);
    }
  }
}

// --wait: a unit attached after the command started is taken (found
// through its arrival, not by looking again), the wait ends at its limit
// with the no-unit exit, and Ctrl+C ends it at once. Without --wait the
// command does not wait.
TEST_F(CliUnitTest, WaitTakesAUnitAttachedAfterTheStart) {
  const std::string file = Firmware("fw.bin").string();
  const std::string later = Profile("later.json", R"({"units": [{"arriveAfterMs": 1500}]})");
  const std::string never = Profile("never.json", R"({"units": [{"arriveAfterMs": 600000}]})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> errParts;
  };
  const Case cases[] = {
      {{"upgrade", file, later, "--wait", "--trace"},
       0,
       {"tavix-upgrade-cli: waiting for a Tavix unit; put the unit into upgrade mode and connect it (Ctrl+C stops)",
        "trace: hotplug: a HID interface arrived"}},
      {{"identify", later, "--wait=60"}, 0, {"tavix-upgrade-cli: waiting up to 60 s for a Tavix unit"}},
      {{"identify", never, "--wait=1"},
       3,
       {"tavix-upgrade-cli: waiting up to 1 s for a Tavix unit", "tavix-upgrade-cli: no Tavix unit arrived within 1 s",
        "tavix-upgrade-cli: no Tavix unit found"}},
      {{"identify", later}, 3, {"tavix-upgrade-cli: no Tavix unit found"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    for (const std::string& part : c.errParts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(r.err.find("tavix-upgrade-cli: no Tavix unit"), std::string::npos) << r.err;
    }
  }

  const pid_t pid = Spawn({"identify", never, "--wait"});
  ASSERT_TRUE(WaitUntil(pid, [&] { return Slurp(dir_ / "stderr").find("waiting") != std::string::npos; }, 60s));
  kill(pid, SIGINT);
  const std::optional<RunResult> r = WaitWithin(pid, 30s);
  ASSERT_TRUE(r) << "still waiting long after the signal";
  EXPECT_EQ(r->exitCode, 1) << r->err;
  EXPECT_NE(r->err.find("tavix-upgrade-cli: interrupted"), std::string::npos) << r->err;
}

// The unit gets exactly what it accepted, whatever its answers do: a late
// answer passes no gate, the run sends the set it announced and both its
// images whole, and a report that answers no request stops it. No case
// ends in success; what the unit holds is the announced set's images, or
// the part of them sent before the fault.
TEST_F(CliUnitTest, TheUnitGetsOnlyWhatItAccepted) {
  constexpr const char* kPastImage =
      "Communication error: The device asked for a block the image does not have. Please try again.";
  constexpr const char* kOldLoaderSet =
      "This file cannot be sent: the device's old boot loader takes only the first image set, which does not fit "
      "this device.";
  constexpr std::size_t kAny = static_cast<std::size_t>(-1);
  struct Case {
    const char* name;
    std::string profile;
    bool namedFile;              // `upgrade FILE` beside a "*Target Software*.bin"; else `upgrade --auto`
    const char* message;         // the last message, or null
    std::size_t motherBytes;     // of the file's M1 the unit holds, or kAny (a prefix)
    std::size_t slaveBytes;      // of its S1
    std::size_t blocks;          // image blocks sent, or kAny
  };
  const Case cases[] = {
      {"a late accept is no verdict on the next file",
       R"({"waitScale":0.1,"units":[{"validate":[{"answer":"accept","afterMs":1500},"accept","silent"]}]})", true,
       nullptr, 0, 0, 0},
      {"a late accept, then a late refusal",
       R"({"waitScale":0.1,"units":[{"validate":[{"answer":"accept","afterMs":1500},"accept",)"
       R"({"answer":"reject","afterMs":4000}]}]})",
       true, nullptr, 0, 0, 0},
      {"an old boot loader is not told of a two-set file for types 1 and 2",
       R"({"waitScale":0.01,"units":[{"longVersions":true,"motherBootVersion":"B0.00.00.00.03",)"
       R"("slaveBootVersion":"00.01.07.00.00"}]})",
       false, kOldLoaderSet, 0, 0, 0},
      {"nor for types 2 and 2",
       R"({"waitScale":0.01,"units":[{"longVersions":true,"motherBootVersion":"B0.12.00.00.03",)"
       R"("slaveBootVersion":"00.01.07.00.00"}]})",
       false, kOldLoaderSet, 0, 0, 0},
      {"mother blocks only", R"({"units":[{"blocks":[{"at":0,"do":"ack","ask":"mother","onward":true}]}]})", false,
       kPastImage, 5000, 0, 5},
      {"slave blocks after the first", R"({"units":[{"blocks":[{"at":0,"do":"ack","ask":"slave","onward":true}]}]})",
       false, kPastImage, 1008, 3000, 4},
      {"a second ready with the start's",
       R"({"units":[{"start":[{"answer":"ready","then":[{"report":"010100","afterMs":0}]}]}]})", false, nullptr, kAny,
       0, kAny},
      {"a second ready during the blocks",
       R"({"units":[{"timing":"usb-full-speed","start":[{"answer":"ready","then":[{"report":"010100","afterMs":40}]}]}]})",
       false, nullptr, kAny, 0, kAny},
  };
  const fs::path named = Firmware("other.bin");
  Firmware("Tavix Target Software 01.02.04.bin");
  FirmwareFileRecipe recipe;  // as Firmware() makes it: M1 5000 bytes, S1 3000
  const std::vector<std::uint8_t> m1Bytes = ImageBytes(recipe.image(ImageName::M1).seed, 5000);
  const std::vector<std::uint8_t> s1Bytes = ImageBytes(recipe.image(ImageName::S1).seed, 3000);
  const std::string m1(m1Bytes.begin(), m1Bytes.end());
  const std::string s1(s1Bytes.begin(), s1Bytes.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path transcript = dir_ / "transcript.txt";
    const fs::path received = dir_ / "received";
    fs::remove_all(received);
    RunResult r;
    const std::vector<json> events =
        RunEvents({"upgrade", c.namedFile ? named.string() : "--auto", Profile("profile.json", c.profile),
                   "--sim-transcript", transcript.string(), "--sim-received", received.string()},
                  r);

    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
    const std::vector<json> messages = EventsOf(events, "message");
    if (c.message) {
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.back()["text"], c.message);
    }
    const std::string mother = Slurp(received / "mother.bin");
    const std::string slave = Slurp(received / "slave.bin");
    EXPECT_EQ(mother, m1.substr(0, mother.size()));
    EXPECT_EQ(slave, s1.substr(0, slave.size()));
    if (c.motherBytes != kAny) EXPECT_EQ(mother.size(), c.motherBytes);
    EXPECT_EQ(slave.size(), c.slaveBytes);
    if (c.blocks != kAny) EXPECT_EQ(TranscriptCount(transcript, "out 02"), c.blocks) << Slurp(transcript);
    // A second "ready" passes for no block's answer: once it is out, at
    // most the one block already on its way follows it.
    const std::vector<std::string> lines = Lines(Slurp(transcript));
    const auto stray = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.rfind("in 010100", 0) == 0; });
    if (stray != lines.end() && std::string(c.name).find("second ready") != std::string::npos) {
      const auto next = std::find_if(std::next(stray), lines.end(),
                                     [](const std::string& l) { return l.rfind("in 010100", 0) == 0; });
      EXPECT_LE(std::count_if(next, lines.end(), [](const std::string& l) { return l.rfind("out 02", 0) == 0; }), 1)
          << Slurp(transcript);
    }
  }
}

// A firmware file rewritten in place while the unit judges it cannot reach
// the unit: the run read it once, at its start.
TEST_F(CliUnitTest, AFileRewrittenDuringTheRunIsNotSent) {
  const fs::path file = Firmware("fw.bin");
  const fs::path transcript = dir_ / "transcript.txt";
  const fs::path received = dir_ / "received";
  const pid_t pid = Spawn({"upgrade", file.string(),
                           Profile("p.json", R"({"units":[{"validate":["accept",{"answer":"accept","afterMs":1500}]}]})"),
                           "--sim-transcript", transcript.string(), "--sim-received", received.string(), "--json"});
  ASSERT_TRUE(WaitUntil(pid, [&] { return TranscriptCount(transcript, "out 0103") == 2; }, 60s));
  FirmwareFileRecipe other;
  for (auto& image : other.images) {
    image.claimedSize = 4000;
    image.seed += 50;
  }
  other.version1 = other.version2 = FixedField("09.09.09");
  ASSERT_TRUE(WriteFileBytes(file, BuildFirmwareFile(other)));
  const RunResult r = Wait(pid);

  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<json> status = EventsOf(JsonLines(r.out), "status");
  ASSERT_EQ(status.size(), 1u) << r.out;
  EXPECT_EQ(status[0]["text"], kSuccessSentence);
  FirmwareFileRecipe recipe;
  const std::vector<std::uint8_t> m1 = ImageBytes(recipe.image(ImageName::M1).seed, 5000);
  const std::vector<std::uint8_t> s1 = ImageBytes(recipe.image(ImageName::S1).seed, 3000);
  EXPECT_EQ(Slurp(received / "mother.bin"), std::string(m1.begin(), m1.end()));
  EXPECT_EQ(Slurp(received / "slave.bin"), std::string(s1.begin(), s1.end()));
}

// The unit judges only the file the command names, and only a command that
// upgrades has it judge one: identify beside a "*Target Software*.bin"
// tells the unit of no file and says nothing of upgrading; `upgrade FILE`
// has FILE judged (its check and the run's announcement) and never the
// file beside it; --auto takes the one beside it and checks only that; a
// FILE with a header that lies about its images is refused before any unit
// is asked, never announced or checked.
TEST_F(CliUnitTest, OnlyTheNamedFileReachesTheUnit) {
  const std::string named = Firmware("named.bin").string();             // M1 5000 bytes
  Firmware("Tavix Target Software 01.02.04.bin", 6000);                 // M1 6000 bytes
  FirmwareFileRecipe cut;  // as Firmware() makes it, cut short inside its images
  cut.image(ImageName::M1).claimedSize = 5000;
  cut.image(ImageName::S1).claimedSize = 3000;
  cut.image(ImageName::M2).claimedSize = 4000;
  cut.image(ImageName::S2).claimedSize = 2000;
  cut.version1 = cut.version2 = FixedField("01.02.04");
  cut.truncateTo = 6000;  // inside set 1's mother image
  ASSERT_TRUE(WriteFileBytes(dir_ / "cut.bin", BuildFirmwareFile(cut)));
  // A CMD_VALIDATE_FILE with the file's mother size (8 bytes, lowest first).
  const std::string namedFacts = "out 0103ffff8813000000000000";
  const std::string besideFacts = "out 0103ffff7017000000000000";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::size_t namedChecks, besideChecks, starts;
    std::vector<std::string> shown;   // lines of stdout
    std::vector<std::string> absent;  // in stdout
  };
  const Case cases[] = {
      {{"identify"}, 0, 0, 0, 0, {}, {kConsoleReady, kConsoleAccepted, "upgrading"}},
      {{"upgrade", named}, 0, 2, 0, 1, {kConsoleReady, kConsoleAccepted, kCompleted}, {}},
      {{"upgrade", "--auto"}, 0, 0, 2, 1, {kConsoleReady, kConsoleAccepted, kCompleted}, {}},
      {{"upgrade", (dir_ / "cut.bin").string()}, 1, 0, 0, 0, {},
       {kConsoleReady, kConsoleAccepted, "Incomplete file selected", "Device Serial No"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const fs::path transcript = dir_ / "transcript.txt";
    fs::remove(transcript);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--simulate", "--sim-transcript", transcript.string()});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_EQ(TranscriptCount(transcript, "out 0103"), c.namedChecks + c.besideChecks) << Slurp(transcript);
    EXPECT_EQ(TranscriptCount(transcript, namedFacts), c.namedChecks) << Slurp(transcript);
    EXPECT_EQ(TranscriptCount(transcript, besideFacts), c.besideChecks) << Slurp(transcript);
    EXPECT_EQ(TranscriptCount(transcript, "out 0102"), c.starts) << Slurp(transcript);
    const std::vector<std::string> lines = Lines(r.out);
    for (const std::string& line : c.shown)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << r.out;
    for (const std::string& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  const RunResult refused = Run({"upgrade", (dir_ / "cut.bin").string(), "--simulate"});
  ExpectOwnVoice(refused.err, "no upgrade was started: the file would be refused: image ");
  EXPECT_NE(refused.err.find("past the end of the file (6000 bytes)"), std::string::npos) << refused.err;
}

// How a command ends is told by the engine's outcome of each step: the
// scan's, the file check's, the run's, each with its exit code and note.
TEST_F(CliUnitTest, EachStepsOutcomeEndsTheCommand) {
  const std::string file = Firmware("fw.bin").string();
  struct Case {
    const char* profile;
    std::vector<std::string> args;  // the command before the profile
    int exitCode;
    const char* note;
  };
  const Case cases[] = {
      // The scan's outcome.
      {R"({"units": [{"longVersions": true, "readVersions": "silent"}]})", {"identify"}, 1,
       "the unit stopped answering; reset it into upgrade mode"},
      {R"({"units": [{"identify": "silent"}], "waitScale": 0.05})", {"upgrade", file}, 1,
       "no upgrade was started: the unit did not answer"},
      {R"({"units": [], "foreign": [{"productId": 22336}]})", {"identify"}, 3, "not hardware this utility can upgrade"},
      // The file check's.
      {R"({"units": [{"validate": "reject"}]})", {"upgrade", file}, 1,
       "no upgrade was started: the unit does not accept this firmware file"},
      // The run's: the check's yes, the announcement's no.
      {R"({"units": [{"validate": ["accept", "reject"]}]})", {"upgrade", file}, 1,
       "the upgrade failed: the unit does not accept this firmware file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(Profile("profile.json", c.profile));
    SCOPED_TRACE(CommandLine(args) + c.profile);
    RunResult r;
    const std::vector<json> events = RunEvents(args, r);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    ExpectOwnVoice(r.err, c.note);
    // The result's sentence is the note, or the run's failure sentence.
    if (!events.empty()) {
      const std::string sentence = events.back()["sentence"];
      EXPECT_TRUE(sentence.find(c.note) != std::string::npos || sentence == kNothingSentSentence) << sentence;
    }
  }
}

}  // namespace
}  // namespace tavix

namespace tavix {
namespace {

// The words of a text in order: what a line break may not change.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// `narrow` holds the words of `wide` in order, each whole; only a word wider
// than the line (a long path) is split, into pieces that join up again.
::testing::AssertionResult SameWords(const std::string& narrow, const std::string& wide, std::size_t width) {
  const std::vector<std::string> pieces = Words(narrow);
  std::size_t next = 0;
  for (const std::string& word : Words(wide)) {
    std::string joined = next < pieces.size() ? pieces[next++] : "";
    while (word.size() > width && joined.size() < word.size() && next < pieces.size()) joined += pieces[next++];
    if (joined != word) return ::testing::AssertionFailure() << "\"" << word << "\" became \"" << joined << "\"";
  }
  if (next != pieces.size()) return ::testing::AssertionFailure() << "more words than in\n" << wide;
  return ::testing::AssertionSuccess();
}

// Every line within `width` columns: one a character (the texts here have
// no wide East Asian ones), whatever its UTF-8 length.
::testing::AssertionResult FitsWidth(const std::string& text, std::size_t width) {
  for (const std::string& line : Lines(text)) {
    const auto columns = std::ranges::count_if(line, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (static_cast<std::size_t>(columns) > width)
      return ::testing::AssertionFailure() << "wider than " << width << ": " << line;
  }
  return ::testing::AssertionSuccess();
}

// At 40 columns (a braille line) every line of the output and of the notes
// fits, and a line breaks only between words: the words are those of the
// same command's output with no width, none cut. --width outranks COLUMNS.
TEST_F(CliUnitTest, FortyColumnsBreakLinesOnlyBetweenWords) {
  const std::string file = Firmware("fw.bin").string();
  const struct {
    const char* name;
    std::vector<std::string> args;
    Environment env;
  } ways[] = {
      {"--width 40", {"--width", "40"}, {}},
      {"COLUMNS=40", {}, {{"COLUMNS", "40"}}},
      {"--width 40 under COLUMNS=200", {"--width", "40"}, {{"COLUMNS", "200"}}},
  };
  const std::vector<std::string> commands[] = {
      {"upgrade", file, "--simulate"},
      {"upgrade", (dir_ / "missing firmware file.bin").string(), "--simulate"},
      {"check", file, "--simulate", "-v"},
      {"identify", "--simulate"},
      {"info", file},
  };
  for (const auto& command : commands) {
    const RunResult wide = Run(command);
    ASSERT_FALSE(FitsWidth(wide.out + wide.err, 40)) << "nothing to break in " << CommandLine(command);
    for (const auto& way : ways) {
      SCOPED_TRACE(CommandLine(command) + way.name);
      std::vector<std::string> args = command;
      args.insert(args.end(), way.args.begin(), way.args.end());
      const RunResult narrow = Run(args, way.env);
      EXPECT_EQ(narrow.exitCode, wide.exitCode);
      EXPECT_TRUE(FitsWidth(narrow.out, 40)) << narrow.out;
      EXPECT_TRUE(FitsWidth(narrow.err, 40)) << narrow.err;
      EXPECT_TRUE(SameWords(narrow.out, wide.out, 40)) << narrow.out;
      EXPECT_TRUE(SameWords(narrow.err, wide.err, 40)) << narrow.err;
    }
  }
}

// `list` gives each unit as a short record when its table is wider than the
// line; --help fits the line too, with every word of the wide help whole.
TEST_F(CliUnitTest, ListAndHelpAtFortyColumns) {
  const std::string two = Profile("two.json", R"({"units": [{}, {}]})");
  const RunResult table = Run({"list", two, "--width", "120"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  EXPECT_EQ(table.out.rfind("PATH ", 0), 0u) << table.out;
  const RunResult records = Run({"list", two, "--width", "40"});
  ASSERT_EQ(records.exitCode, 0) << records.err;
  EXPECT_EQ(records.out,
            "Unit sim:unit0\n  serial SN000123\n  software 01.02.03\n  boot loaders B0.00.05/00.00.07\n"
            "  status Tavix is connected\n\n"
            "Unit sim:unit1\n  serial SN000123\n  software 01.02.03\n  boot loaders B0.00.05/00.00.07\n"
            "  status Tavix is connected\n");

  for (const std::vector<std::string> help :
       {std::vector<std::string>{"--help"}, {"upgrade", "--help"}, {"check", "--help"}, {"list", "--help"}}) {
    SCOPED_TRACE(CommandLine(help));
    std::vector<std::string> narrow = help, wide = help;
    narrow.insert(narrow.end(), {"--width", "40"});
    wide.insert(wide.end(), {"--width", "300"});
    const RunResult fitted = Run(narrow);
    EXPECT_EQ(fitted.exitCode, 0) << fitted.err;
    EXPECT_TRUE(FitsWidth(fitted.out, 40)) << fitted.out;
    EXPECT_TRUE(SameWords(fitted.out, Run(wide).out, 40)) << fitted.out;
    EXPECT_TRUE(FitsWidth(Run(help, {{"COLUMNS", "40"}}).out, 40));
  }
}

// A run that fails at its last block never shows "100 %": neither in the
// plain output nor in the JSON progress.
TEST_F(CliUnitTest, AFailureAtTheLastBlockNeverShowsAFullProgress) {
  const std::string file = Firmware("fw.bin").string();  // 5 mother and 3 slave blocks
  for (const char* fault : {"fail", "silent"}) {
    SCOPED_TRACE(fault);
    const std::string profile = Profile("last.json", std::string(R"({"waitScale": 0.01, "units": [{"blocks": [)") +
                                                         R"({"at": 7, "do": ")" + fault + R"("}]}]})");
    const RunResult plain = Run({"upgrade", file, profile});
    EXPECT_EQ(plain.exitCode, 1) << plain.out << plain.err;
    EXPECT_NE(plain.out.find("Progress: 85 % (block 7 of 8)"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("100 %"), std::string::npos) << plain.out;
    RunResult r;
    const std::vector<json> events = RunEvents({"upgrade", file, profile}, r);
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<json> progress = EventsOf(events, "progress");
    ASSERT_FALSE(progress.empty());
    for (const json& p : progress) EXPECT_LT(p["percent"], 100) << p;
  }
}

// check FILE tells the unit of the file exactly as an upgrade of it would,
// the short layout for the old boot loader included, and stops at the
// verdict: what went to the unit is what an upgrade of the same file sends
// before its start request.
TEST_F(CliUnitTest, CheckSendsTheUpgradesAnnouncementAndNothingMore) {
  const fs::path named = Firmware("other.bin");
  Firmware("Tavix Target Software 01.02.04.bin");
  const struct {
    const char* name;
    std::string file;
    std::string profile;
  } cases[] = {
      {"a named file", named.string(), "{}"},
      {"the automatic pick for an old boot loader (the short layout)", "--auto",
       R"({"units":[{"longVersions":true,"motherBootVersion":"B0.00.00.00.03","slaveBootVersion":"00.00.07.00.00"}]})"},
  };
  const auto sent = [](const fs::path& transcript) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(Slurp(transcript)))
      if (line.rfind("out ", 0) == 0) out.push_back(line);
    return out;
  };
  std::vector<std::string> announcements;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string profile = Profile("profile.json", c.profile);
    const RunResult check = Run({"check", c.file, profile, "--sim-transcript", (dir_ / "check.txt").string()});
    ASSERT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(check.err.empty()) << check.err;
    EXPECT_EQ(Lines(check.out).back(), "The unit accepts this firmware file; no firmware was sent to it.");
    const RunResult upgrade = Run({"upgrade", c.file, profile, "--sim-transcript", (dir_ / "upgrade.txt").string()});
    ASSERT_EQ(upgrade.exitCode, 0) << upgrade.out << upgrade.err;

    const std::vector<std::string> checked = sent(dir_ / "check.txt");
    const std::vector<std::string> upgraded = sent(dir_ / "upgrade.txt");
    ASSERT_FALSE(checked.empty());
    ASSERT_GT(upgraded.size(), checked.size());
    EXPECT_TRUE(std::equal(checked.begin(), checked.end(), upgraded.begin())) << Slurp(dir_ / "check.txt");
    EXPECT_EQ(upgraded[checked.size()].rfind("out 0102", 0), 0u) << upgraded[checked.size()];
    EXPECT_EQ(checked.back().rfind("out 0103", 0), 0u) << checked.back();
    announcements.push_back(checked.back());
  }
  EXPECT_NE(announcements[0].substr(0, 60), announcements[1].substr(0, 60)) << "one layout for both";
}

// check ends with 1 when the unit refuses the file at its check or at the
// announcement, and when the file cannot be firmware: then the unit is
// never asked. No start request and no block in any case.
TEST_F(CliUnitTest, CheckRefusals) {
  const std::string file = Firmware("fw.bin").string();
  std::ofstream(dir_ / "notes.bin") << "not firmware at all";
  const struct {
    const char* name;
    std::string file;
    std::string profile;
    const char* note;
    bool unitAsked;
  } cases[] = {
      {"refused at the check", file, R"({"units":[{"validate":"reject"}]})", "does not accept this firmware file", true},
      {"refused at the announcement", file, R"({"units":[{"validate":["accept","reject"]}]})",
       "does not accept this firmware file", true},
      {"no firmware", (dir_ / "notes.bin").string(), "{}", "is no firmware file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path transcript = dir_ / "transcript.txt";
    RunResult r;
    const std::vector<json> events =
        RunEvents({"check", c.file, Profile("profile.json", c.profile), "--sim-transcript", transcript.string()}, r);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    ExpectOwnVoice(r.err, c.note);
    EXPECT_TRUE(EventsOf(events, "progress").empty());
    EXPECT_EQ(TranscriptCount(transcript, "out 0102"), 0u);
    EXPECT_EQ(TranscriptCount(transcript, "out 02"), 0u);
    EXPECT_EQ(TranscriptCount(transcript, "out ") > 0, c.unitAsked) << Slurp(transcript);
    EXPECT_EQ(r.out.find("failed to upgrade"), std::string::npos) << r.out;  // nothing was upgraded
  }
}

// Under a German locale people read German: the engine's messages, the
// console's own lines, the result sentence, the notes on stderr and the
// help, each the catalog's text and fitted to a braille line; the exit
// codes and --json are the same as under C, byte for byte.
class CliGermanTest : public CliUnitTest {
 protected:
  const Environment german_{{"LOCPATH", TAVIX_TEST_LOCALES}, {"LC_ALL", "de_DE.UTF-8"}};
};

TEST_F(CliGermanTest, TheUpgradeSpeaksGerman) {
  const std::string file = Firmware("final.bin").string();
  const RunResult r = Run({"upgrade", "--simulate", file}, german_);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* german : {
           "Gerätestatus: Tavix ist verbunden\n",
           "Das Gerät ist bereit für eine Aktualisierung; die Firmwaredatei wird mit ihm geprüft.\n",
           "Das Gerät nimmt die Firmwaredatei an; es wird jetzt aktualisiert.\n",
           "Fortschritt: 100 % (Block ",
           "Die Aktualisierung des Geräts ist abgeschlossen.\n",
           "Letzter Status: Gerät „SN000123“ wurde erfolgreich von Version „01.02.03“ auf „01.02.04“ aktualisiert.\n",
       })
    EXPECT_NE(r.out.find(german), std::string::npos) << german << "\n" << r.out;
  EXPECT_EQ(r.out.find(kCompleted), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Last Status"), std::string::npos) << r.out;

  // Longer German words still break only between words at 40 columns.
  const RunResult narrow = Run({"upgrade", "--simulate", "-v", file, "--width", "40"}, german_);
  EXPECT_EQ(narrow.exitCode, 0);
  EXPECT_TRUE(FitsWidth(narrow.out, 40)) << narrow.out;
  EXPECT_TRUE(SameWords(narrow.out, Run({"upgrade", "--simulate", "-v", file}, german_).out, 40)) << narrow.out;
}

TEST_F(CliGermanTest, FailuresAreToldInGermanWithTheirExitCodes) {
  const std::string file = Firmware("final.bin").string();
  const struct {
    std::vector<std::string> args;
    const char* german;  // in the last line on stderr
  } cases[] = {
      {{"upgrade", "--simulate", (dir_ / "missing.bin").string()}, "ist keine Firmwaredatei: sie existiert nicht"},
      {{"upgrade", Profile("none.json", R"({"units": []})"), file},
       "kein Tavix-Gerät gefunden"},
      {{"upgrade", Profile("two.json", R"({"units": [{}, {}]})"), file},
       "2 Tavix-Geräte sind angeschlossen"},
      {{"updrade", file}, "unbekannter Befehl 'updrade'; meinten Sie 'upgrade'?"},
      {{"upgrade", "--simulate", "--wait=0", file}, "SECONDS ist eine ganze Zahl von 1 bis 86400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    const RunResult english = Run(c.args);
    const RunResult german = Run(c.args, german_);
    EXPECT_NE(german.exitCode, 0);
    EXPECT_EQ(german.exitCode, english.exitCode);
    ASSERT_FALSE(Lines(german.err).empty());
    EXPECT_EQ(Lines(german.err).back().rfind("tavix-upgrade-cli: ", 0), 0u) << german.err;
    EXPECT_NE(german.err.find(c.german), std::string::npos) << german.err;
    EXPECT_NE(german.err, english.err);
  }
}

TEST_F(CliGermanTest, JsonIsTheSameUnderEveryLocale) {
  const std::string file = Firmware("final.bin").string();
  const std::string broken = (dir_ / "broken.bin").string();
  std::ofstream(broken) << "#!/bin/sh\n";
  const std::vector<std::string> commands[] = {
      {"upgrade", "--simulate", file, "--json"},
      {"check", "--simulate", broken, "--json"},
      {"identify", "--simulate", "--json"},
      {"list", "--simulate", "--json"},
      {"info", file, "--json"},
      {"info", broken, "--json"},
      {"upgrade", "--simulate", "--json", "--wait=0", file},
      {"updrade", "--json"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(CommandLine(command));
    const RunResult c = Run(command);
    const RunResult german = Run(command, german_);
    EXPECT_FALSE(c.out.empty());
    EXPECT_EQ(german.out, c.out);
    EXPECT_EQ(german.exitCode, c.exitCode);
  }
}

TEST_F(CliGermanTest, TheHelpIsGermanAndFitsFortyColumns) {
  for (const std::vector<std::string> help :
       {std::vector<std::string>{"--help"}, {"upgrade", "--help"}, {"info", "--help"}}) {
    SCOPED_TRACE(CommandLine(help));
    std::vector<std::string> narrow = help;
    narrow.insert(narrow.end(), {"--width", "40"});
    const RunResult german = Run(narrow, german_);
    EXPECT_EQ(german.exitCode, 0) << german.err;
    EXPECT_TRUE(FitsWidth(german.out, 40)) << german.out;
    EXPECT_NE(german.out.find("Optionen:"), std::string::npos) << german.out;
    EXPECT_NE(german.out.find("Zeigt diese Hilfe und beendet das"), std::string::npos) << german.out;
    EXPECT_EQ(german.out.find("Print"), std::string::npos) << german.out;
  }
  const RunResult top = Run({"--help"}, german_);
  for (const char* german : {"Aufruf: tavix-upgrade-cli [OPTIONEN] BEFEHL", "Befehle:",
                             "Gibt nur die Ergebniszeile und Fehler aus", "Rückgabewert: 0 Erfolg"})
    EXPECT_NE(top.out.find(german), std::string::npos) << german << "\n" << top.out;
}

}  // namespace
}  // namespace tavix
