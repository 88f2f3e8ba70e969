// SPDX-License-Identifier: MIT
// tavix-upgrade-cli info and tavix-make-firmware, run as processes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/firmware_builder.h"
#include "test_directory.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

// What one finished process left behind. exitCode is -1 when the shell did not exit normally, a
// value that no test here expects.
struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Reads the whole file unchanged, newlines included. A file that is missing or empty gives an
// empty string, so callers can't tell the two apart.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The CLI in the English of the sources, whatever the developer's locale.
    setenv("LC_ALL", "C", 1);
    unsetenv("LANGUAGE");
    // Unique to this process: other builds on the machine run the same test.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = tavix::testing::MakeTestDirectory("cli_info_" + name);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `program args` with stdout and stderr captured; args are passed to
  // the shell as written, so paths in them are quoted with Quote.
  RunResult Run(const std::string& program, const std::string& args) {
    // Every Run writes to the same two files, and the shell's redirection empties them first.
    // Earlier results stay valid because RunResult holds copies of the text.
    const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
    const std::string command = Quote(program) + " " + args + " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked first. The
    // process has ended by now, so both files are complete when they are read.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  // Single quotes keep the shell from splitting or expanding the path. The path itself must hold
  // no single quote, which would end the quoting early.
  static std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

  fs::path Write(const std::string& name, const FirmwareFileRecipe& recipe) {
    const fs::path path = dir_ / name;
    // An ASSERT macro can't be used here, since it returns without a value and this function
    // returns a path. A failed write is recorded and the test goes on.
    EXPECT_TRUE(WriteFileBytes(path, BuildFirmwareFile(recipe)));
    return path;
  }

  fs::path dir_;
};

// A file with two image sets whose sizes all differ, so a mixed-up field or offset shows in the
// expected values. Its second version is refused, so tests that need an accepted file replace it
// or use the 64-byte form.
FirmwareFileRecipe Recipe128() {
  FirmwareFileRecipe recipe;
  const std::uint64_t sizes[] = {10, 20, 30, 40};
  for (std::size_t i = 0; i < 4; ++i) recipe.images[i].claimedSize = sizes[i];
  recipe.image(ImageName::M1).appAddress = {0x08, 0x00, 0x40, 0x00};
  recipe.tag1 = FixedField("KV40AU01");
  recipe.version1 = FixedField("01.02.03-beta");
  recipe.version2 = FixedField("1.2.3");
  return recipe;
}

// Set 2's version "1.2.3" is no version number: the header is shown whole,
// then the reason, and the exit status says the checks would refuse it.
TEST_F(CliTest, InfoJsonOf128ByteHeader) {
  const fs::path file = Write("a.bin", Recipe128());
  const RunResult r = Run(TAVIX_CLI_PATH, "info " + Quote(file) + " --json");
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
  // Compared whole, so any further text on stderr fails the test as well.
  EXPECT_EQ(r.err, "tavix-upgrade-cli: " + file.string() +
                       " would be refused: the version of set 2 (\"1.2.3\") is not a version number\n");
  const auto info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["schema"], 1);
  EXPECT_EQ(info["problems"], nlohmann::json::array({"the version of set 2 (\"1.2.3\") is not a version number"}));
  EXPECT_EQ(info["form"], "Header128");
  EXPECT_EQ(info["upgradeMode"], "A");
  // ASSERT, because the lines below index both sets, and operator[] on a const JSON array does not
  // check its bounds.
  ASSERT_EQ(info["sets"].size(), 2u);
  const auto& set1 = info["sets"][0];
  EXPECT_EQ(set1["motherSize"], 10);
  EXPECT_EQ(set1["slaveSize"], 20);
  EXPECT_EQ(set1["motherAppAddress"], "08004000");
  EXPECT_EQ(set1["slaveAppAddress"], "00000000");
  EXPECT_EQ(set1["tagText"], "KV40AU01");
  // The recipe's "01.02.03-beta" comes back without its suffix and still counts as well formed.
  EXPECT_EQ(set1["versionText"], "01.02.03");
  EXPECT_EQ(set1["versionWellFormed"], true);
  EXPECT_EQ(info["sets"][1]["versionWellFormed"], false);
  // Images follow the header back to back in the order M1, S1, M2, S2: M1 starts at 128, M2 at 128
  // + 10 + 20 = 158, and S2 at 158 + 30 = 188.
  EXPECT_EQ(info["imageOffsets"]["M1"], 128);
  EXPECT_EQ(info["imageOffsets"]["M2"], 158);
  EXPECT_EQ(info["imageOffsets"]["S2"], 188);
}

TEST_F(CliTest, InfoOf64ByteHeaderHasOneSet) {
  FirmwareFileRecipe recipe = Recipe128();
  // The shorter header describes one set, so the malformed version2 inherited from Recipe128
  // raises no problem and the command exits with 0.
  recipe.form = HeaderForm::Header64;
  // The tag decides the expected mode: this one reads as "F", while "KV40AU01" in the test above
  // reads as "A".
  recipe.tag1 = FixedField("KV-40-01");
  const fs::path file = Write("b.bin", recipe);
  const RunResult json = Run(TAVIX_CLI_PATH, "info " + Quote(file) + " --json");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const auto info = nlohmann::json::parse(json.out);
  EXPECT_EQ(info["problems"], nlohmann::json::array());
  EXPECT_EQ(info["form"], "Header64");
  EXPECT_EQ(info["upgradeMode"], "F");
  EXPECT_EQ(info["sets"].size(), 1u);
  EXPECT_FALSE(info.contains("imageOffsets"));

  const RunResult plain = Run(TAVIX_CLI_PATH, "info " + Quote(file));
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_NE(plain.out.find("Header form: Header64"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("Version: 01.02.03 (well formed)"), std::string::npos) << plain.out;
}

TEST_F(CliTest, FailuresAndBadUsage) {
  FirmwareFileRecipe shortRecipe = Recipe128();
  shortRecipe.truncateTo = 100;
  const fs::path shortFile = Write("short.bin", shortRecipe);
  fs::create_directories(dir_ / "folder.bin");
  std::ofstream(dir_ / "empty.bin").close();
  const fs::path oneByte = dir_ / "one.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes the byte to disk
  // before the command runs.
  std::ofstream(oneByte) << 'x';
  struct Case {
    std::string args;
    int exitCode;
    std::string errPart;
    std::string outPart;  // empty: nothing on stdout
  };
  // Exit status 1 means the file was refused, 2 that the command line was wrong. Files that can be
  // read, even empty or short ones, still get their details on stdout; a missing file, a directory
  // or a bad command line leaves it empty. The 300-character name exceeds the usual Linux limit of
  // 255 bytes, so the lookup fails for its length and not as a missing file.
  const Case cases[] = {
      {"info " + Quote(dir_ / "missing.bin"), 1, "missing.bin is no firmware file: it does not exist", ""},
      {"info " + Quote(dir_ / "folder.bin"), 1, "it is a directory, not a file", ""},
      {"info " + Quote(dir_ / "empty.bin") + " --json", 1, "it is empty", "\"problems\":[\"it is empty\"]"},
      {"info " + Quote(shortFile), 1, "shorter than its 128-byte header", "File length: 100 bytes"},
      {"info " + Quote(shortFile) + " --json", 1, "shorter than its 128-byte header", "\"fileLength\":100"},
      {"info " + Quote(oneByte), 1, "it is 1 byte long, shorter than", "File length: 1 byte\n"},
      {"info " + Quote(dir_ / (std::string(300, 'n') + ".bin")), 1, "is no firmware file: file name too long", ""},
      {"", 2, "no command given", ""},
      {"info", 2, "FILE is required", ""},
      {"info " + Quote(shortFile) + " --bogus", 2, "--bogus", ""},
      {"nosuchcommand", 2, "unknown command 'nosuchcommand'", ""},
      {"inof x.bin", 2, "unknown command 'inof'; did you mean 'info'?", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = Run(TAVIX_CLI_PATH, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    // rfind with position 0 can only match at the very start, so this checks that the message
    // begins with the program's name.
    EXPECT_EQ(r.err.rfind("tavix-upgrade-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    if (c.outPart.empty()) {
      EXPECT_TRUE(r.out.empty()) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.outPart), std::string::npos) << r.out;
    }
  }
}

// Every reason the upgrade would refuse the file is named, an image larger
// than a unit takes among them, and the exit status is 1.
TEST_F(CliTest, InfoNamesImagesLargerThanAUnitTakes) {
  FirmwareFileRecipe big64;
  big64.form = HeaderForm::Header64;
  big64.image(ImageName::M1).claimedSize = 1'000'000;
  // The limit applies to both images together: 1,000,000 + 24,001 = 1,024,001, one byte too many,
  // though each image alone would fit.
  big64.image(ImageName::S1).claimedSize = 24'001;
  FirmwareFileRecipe big128;  // set 2 too large, and cut short
  big128.image(ImageName::M1).claimedSize = 10;
  big128.image(ImageName::S1).claimedSize = 10;
  big128.image(ImageName::M2).claimedSize = 1'000'000;
  big128.image(ImageName::S2).claimedSize = 30'000;
  // Only 10 of the claimed 30,000 bytes are written. By its header S2 ends at 128 + 10 + 10 +
  // 1,000,000 + 30,000 = 1,030,148, but the file stops at 1,000,158. Both problems must be
  // reported, not just the first.
  big128.image(ImageName::S2).actualSize = 10;
  struct Case {
    fs::path file;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {Write("big64.bin", big64), {"its image is 1024001 bytes, more than the 1024000 bytes a unit takes"}},
      {Write("big128.bin", big128),
       {"the images of set 2 are 1030000 bytes together, more than the 1024000 bytes a unit takes",
        "image S2 ends at byte 1030148, past the end of the file (1000158 bytes)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const RunResult r = Run(TAVIX_CLI_PATH, "info --json " + Quote(c.file));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // The comparison covers the whole array, so an extra, absent or reordered problem fails.
    EXPECT_EQ(nlohmann::json::parse(r.out)["problems"], nlohmann::json(c.problems));
    EXPECT_NE(r.err.find(c.problems.front()), std::string::npos) << r.err;
  }
}

// What was printed must reach its reader: a full device is an error.
TEST_F(CliTest, InfoIntoAFullDeviceFails) {
  FirmwareFileRecipe recipe = Recipe128();
  // Both versions are made valid so that the file is accepted, and exit status 1 can then come
  // only from the failed write.
  recipe.version1 = FixedField("01.02.03");
  recipe.version2 = FixedField("01.02.03");
  const fs::path file = Write("good.bin", recipe);
  for (const char* form : {"", " --json"}) {
    SCOPED_TRACE(form);
    // Run can't serve here because it sends stdout to a regular file. Linux's /dev/full fails each
    // write with ENOSPC, whose text is expected below.
    const std::string command =
        Quote(TAVIX_CLI_PATH) + " info " + Quote(file) + form + " >/dev/full 2>" + Quote(dir_ / "stderr");
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(Slurp(dir_ / "stderr").find("cannot write the output: No space left on device"), std::string::npos)
        << Slurp(dir_ / "stderr");
  }
}

TEST_F(CliTest, MadeFirmwareReadsBackThroughInfo) {
  const fs::path file = dir_ / "made.bin";
  // --s2 sets the size the header claims and --s2-data the bytes really written, so the file ends
  // at 188 + 5 = 193 while S2 should reach 188 + 40 = 228.
  const RunResult made = Run(TAVIX_MAKE_FIRMWARE_PATH, Quote(file) +
                                                           " --m1 10 --s1 20 --m2 30 --s2 40 --s2-data 5"
                                                           " --m1-addr 0A0B0C0D --version2 02.00.00.01");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const RunResult r = Run(TAVIX_CLI_PATH, "info --json " + Quote(file));
  // S2 has 5 of its 40 bytes: the header is shown, the file refused.
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const auto info = nlohmann::json::parse(r.out);
  EXPECT_EQ(info["problems"], nlohmann::json::array({"image S2 ends at byte 228, past the end of the file (193 bytes)"}));
  EXPECT_EQ(info["fileLength"], 128 + 10 + 20 + 30 + 5);
  EXPECT_EQ(info["upgradeMode"], "F");
  EXPECT_EQ(info["sets"][0]["motherAppAddress"], "0A0B0C0D");
  EXPECT_EQ(info["sets"][1]["slaveSize"], 40);
  // A version of four parts is accepted too: the truncated S2 is the only problem listed.
  EXPECT_EQ(info["sets"][1]["versionText"], "02.00.00.01");
  EXPECT_EQ(info["imageOffsets"]["M2"], 158);

  // A form that is neither 64 nor 128 is a usage error, with the same exit status 2 that the other
  // tool gives for a bad command line.
  EXPECT_EQ(Run(TAVIX_MAKE_FIRMWARE_PATH, Quote(file) + " --form 65").exitCode, 2);
}

}  // namespace
}  // namespace tavix
