// SPDX-License-Identifier: MIT
// The trace file: whole lines appended after what the file held, each after
// its time, whatever pieces the engine writes them in.
#include "ports/trace_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ports/trace.h"

namespace tavix {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> FileLines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TraceFileTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::path(testing::TempDir()) /
            ("trace_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log");
    fs::remove(path_);
  }
  void TearDown() override {
    trace_.SetSink({});
    fs::remove(path_);
  }
  fs::path path_;
  Tracer trace_;
};

TEST_F(TraceFileTest, LinesInPiecesAreAppendedWholeEachAfterItsTime) {
  std::ofstream(path_, std::ios::binary) << "an earlier run\n";
  std::string error;
  {
    const std::shared_ptr<TraceFile> file = TraceFile::Open(path_, error);
    ASSERT_TRUE(file) << error;
    trace_.SetSink(file->Sink());
  }
  // As the engine writes them: line feeds before and after, a line in two
  // pieces, a printf line, a blank line, a last line with no line feed.
  trace_.Trace("\ntovin Got it\n");
  trace_.Trace("Mother ");
  trace_.Trace("Type: 1\r\n");
  trace_.TraceF("block %d of %d\n", 3, 12);
  trace_.Trace(" \n");
  trace_.Trace("unfinished");
  trace_.SetSink({});  // the sink held the file: now it is closed

  const std::vector<std::string> lines = FileLines(path_);
  const std::vector<std::string> texts{"tovin Got it", "Mother Type: 1", "block 3 of 12", "unfinished"};
  ASSERT_EQ(lines.size(), texts.size() + 1);
  EXPECT_EQ(lines[0], "an earlier run");
  const std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$)");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[i + 1], match, stamped)) << lines[i + 1];
    EXPECT_EQ(match[1], texts[i]);
  }
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedSaysWhy) {
  std::string error;
  EXPECT_FALSE(TraceFile::Open(path_ / "no" / "such.log", error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavix
