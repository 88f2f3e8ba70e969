// tavix-upgrade-cli list, identify and upgrade against the simulated unit,
// run as processes in a scratch working directory (the upgrade writes its
// scratch file there, and the automatic pick searches it).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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
constexpr const char* kAccepted = "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
constexpr const char* kCompleted = "Device upgrade has been completed.";
constexpr const char* kDiscontinued = "Upgrade discontinued. Please re-connect the device in upgrade mode";
constexpr const char* kUploadFailed = "Communication error: The upload has failed. Please try again.";
constexpr const char* kSuccessSentence =
    "Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".";
constexpr const char* kFailureSentence =
    "Device \"SN000123\" failed to upgrade from version \"01.02.03\" to \"01.02.04\".";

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

class CliUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) /
           ("cli_unit_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the CLI in dir_ with stdout and stderr going to files.
  pid_t Spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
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

  RunResult Run(const std::vector<std::string>& args) { return Wait(Spawn(args)); }

  // Waits until the child's stdout holds `text` (or the child has gone).
  bool WaitForOutput(pid_t pid, const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Slurp(dir_ / "stdout").find(text) != std::string::npos) return true;
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(5ms);
    }
    return false;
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

// Every line one JSON object; the last one the result.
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

TEST_F(CliUnitTest, UpgradeJsonStreamAndWhatReachedTheUnit) {
  const fs::path file = Firmware("fw.bin");
  const RunResult r = Run({"upgrade", file.string(), "--simulate", "--json", "--sim-received",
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
                                            "AskFirmwareFile",
                                            "SetFieldText 1071 01.02.04",
                                            std::string("ShowMessage ") + kAccepted,
                                            "SetControlEnabled 1020 false",
                                            "SetControlEnabled 1021 true",
                                            "SetPercentText 100 %",
                                            std::string("ShowMessage ") + kCompleted,
                                            "DoneBeep",
                                            std::string("ShowLastStatus ") + kSuccessSentence,
                                        }));
  // The dialog was answered with the file, as a full path.
  for (const json& o : objects) {
    if (o.value("op", "") == "AskFirmwareFile") {
      EXPECT_EQ(o["answer"], file.string());
    }
  }

  // The unit rebuilt exactly set 1's images; the scratch file is gone.
  const auto bytes = [](const fs::path& p) {
    const std::string s = Slurp(p);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_EQ(bytes(dir_ / "received" / "mother.bin"), ImageBytes(1, 5000));
  EXPECT_EQ(bytes(dir_ / "received" / "slave.bin"), ImageBytes(2, 3000));
  EXPECT_FALSE(fs::exists(dir_ / "final.bin"));
  EXPECT_EQ(Slurp(dir_ / "transcript.txt").rfind("out 01", 0), 0u);
}

TEST_F(CliUnitTest, PlainOutputOfAnAutomaticPick) {
  Firmware("Tavix Target Software 01.02.04.bin");
  const RunResult r = Run({"upgrade", "--simulate"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  for (const char* expected :
       {"Device Serial No: SN000123", "Device Status: Tavix is connected", "Bootloader Version: B0.00.05/00.00.07",
        "Device Software Version: 01.02.03", "Software Version of File: 01.02.04", "Upgrade Mode: Firmware Upgrade",
        kReady, kAccepted, "Progress: 100 %"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << r.out;
  }
  // Not a terminal: one plain line per percentage, rising, each shown once.
  std::vector<int> percents;
  for (const std::string& line : lines)
    if (line.rfind("Progress: ", 0) == 0) percents.push_back(std::stoi(line.substr(10)));
  ASSERT_GT(percents.size(), 2u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
  EXPECT_EQ(lines.back(), std::string("Last Status: ") + kSuccessSentence);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

TEST_F(CliUnitTest, ExitCodes) {
  const std::string file = Firmware("fw.bin").string();
  const std::string reject = Profile("reject.json", R"({"units": [{"validate": "reject"}]})");
  const std::string failBlock = Profile("fail.json", R"({"units": [{"blocks": [{"at": 2, "do": "fail"}]}]})");
  const std::string noUnit = Profile("none.json", R"({"units": []})");
  const std::string wrongTag = Profile("tag.json", R"({"units": [{"hardwareTag": "V02"}]})");
  const std::string broken = Profile("broken.json", R"({"units": [{"colour": "red"}]})");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string outPart;
  };
  const Case cases[] = {
      {{"list", "--simulate"}, 0, "* sim:unit0 (Tavix is connected)"},
      {{"identify", "--simulate"}, 0, "Tavix is connected"},
      {{"upgrade", file, reject}, 1, "Warning: Invalid File"},
      {{"upgrade", file, failBlock}, 1, std::string("Last Status: ") + kFailureSentence},
      {{"upgrade", file, failBlock}, 1, kUploadFailed},
      {{"upgrade", (dir_ / "missing.bin").string(), "--simulate"}, 1, kReady},
      {{"upgrade", "--simulate"}, 1, kReady},  // nothing to pick in the working directory
      {{"identify", wrongTag}, 1, "Incompatible Hardware."},
      {{"list", noUnit}, 3, "Units found: 0"},
      {{"identify", noUnit}, 3, "Note: Connect the device"},
      {{"upgrade", file, noUnit}, 3, "Note: Connect the device"},
      {{"upgrade", "--bogus", "--simulate"}, 2, ""},
      {{"upgrade", file, file, "--simulate"}, 2, ""},
      {{"list", "--sim-transcript", "t.txt"}, 2, ""},  // simulation option without --simulate
      {{"list", broken}, 2, ""},
      {{"list", "--simulate=" + (dir_ / "absent.json").string()}, 2, ""},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.out.find(c.outPart), std::string::npos) << r.out;
    if (c.exitCode == 2) {
      EXPECT_FALSE(r.err.empty());
    }
  }
}

TEST_F(CliUnitTest, NoUnitAndRefusalsEndTheJsonStreamWithFailure) {
  const std::string file = Firmware("fw.bin").string();
  const std::string noUnit = Profile("none.json", R"({"units": []})");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"list", noUnit, "--json"},
                                             {"upgrade", file, "--simulate=" + (dir_ / "none.json").string(), "--json"},
                                             {"upgrade", "--simulate", "--json"}}) {
    const RunResult r = Run(args);
    const std::vector<json> objects = JsonLines(r.out);
    ASSERT_FALSE(objects.empty());
    EXPECT_EQ(objects.back(), json({{"result", "failure"}}));
    EXPECT_NE(r.exitCode, 0);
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

  const RunResult jsonRun = Run({"identify", profile, "--json"});
  ASSERT_EQ(jsonRun.exitCode, 0) << jsonRun.out << jsonRun.err;
  bool serialSeen = false;
  for (const auto& o : JsonLines(jsonRun.out)) {
    if (o.value("op", "") == "SetFieldText" && o["field"] == 1070) {
      EXPECT_EQ(o["text"], "S\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDN");
      serialSeen = true;
    }
  }
  EXPECT_TRUE(serialSeen) << jsonRun.out;

  const RunResult plain = Run({"identify", profile});
  EXPECT_NE(plain.out.find("Device Serial No: S\\xFF\\x80\\xC3N\n"), std::string::npos) << plain.out;
}

TEST_F(CliUnitTest, CtrlCDuringTheTransferIsCancel) {
  const std::string file = Firmware("fw.bin", 120000, 40000).string();
  const std::string profile = Profile("slow.json", R"({"units": [{"timing": "usb-full-speed"}]})");
  const pid_t pid = Spawn({"upgrade", file, profile, "--json"});
  ASSERT_TRUE(WaitForOutput(pid, "\"op\":\"SetPercentText\"", 20s)) << Slurp(dir_ / "stdout");
  kill(pid, SIGINT);
  const RunResult r = Wait(pid);
  ASSERT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::vector<json> objects = JsonLines(r.out);
  ASSERT_FALSE(objects.empty());
  EXPECT_EQ(objects.back(), json({{"result", "failure"}}));
  const std::vector<std::string> trail = OpTrail(objects);
  EXPECT_TRUE(
      InOrder(trail, {std::string("ShowMessage ") + kDiscontinued, std::string("ShowLastStatus ") + kFailureSentence}));
  EXPECT_TRUE(std::find(trail.begin(), trail.end(), "SetPercentText 100 %") == trail.end());
  std::string lastMessage;
  for (const std::string& line : trail)
    if (line.rfind("ShowMessage ", 0) == 0) lastMessage = line.substr(12);
  EXPECT_EQ(lastMessage, kDiscontinued);
}

TEST_F(CliUnitTest, CtrlCOutsideATransferEndsTheProgram) {
  // The identification waits five seconds for this silent unit (`list`
  // would then succeed): time enough for the interrupt to land inside it,
  // also on a slow or sanitized build.
  const std::string profile = Profile("silent.json", R"({"units": [{"identify": "silent"}], "waitScale": 5})");
  const pid_t pid = Spawn({"list", profile, "--json"});
  ASSERT_TRUE(WaitForOutput(pid, "ShowDeviceLists", 10s));
  kill(pid, SIGINT);
  const RunResult r = Wait(pid);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavix
