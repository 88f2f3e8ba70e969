// SPDX-License-Identifier: MIT
// The front end's pieces that need no process: command suggestions, the
// progress line, the trace lines, the notes for how a run ended and the
// reasons a file is no firmware.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "cli/command_suggestion.h"
#include "cli/exit_codes.h"
#include "cli/failure_notes.h"
#include "cli/file_problems.h"
#include "cli/help_fit.h"
#include "cli/progress_text.h"
#include "cli/text_width.h"
#include "cli/trace_lines.h"
#include "sim/firmware_builder.h"

namespace tavix::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the text and the choices that the command line front end produces, mostly through tables
// of inputs and expected results. Messages and notes are matched by a telling part, while progress
// and trace lines are compared in full because their layout matters. The tests that need a
// directory put the process id in its name, so that test processes running side by side do not
// share files, and remove it afterwards.
TEST(CommandSuggestion, ClosestCommandOrNone) {
  const std::vector<std::string> commands{"info", "list", "identify", "upgrade"};
  // Covers a missing letter, swapped letters and a bare prefix such as "upg". An empty expectation
  // means that no suggestion may be made.
  const std::pair<const char*, const char*> cases[] = {
      {"upgrde", "upgrade"}, {"upgarde", "upgrade"}, {"lsit", "list"}, {"ifno", "info"},
      {"identfy", "identify"}, {"ident", "identify"}, {"upg", "upgrade"}, {"flash", ""},
      {"x", ""},             {"in", "info"},
  };
  for (const auto& [word, expected] : cases) {
    SCOPED_TRACE(word);
    EXPECT_EQ(SuggestCommand(word, commands).value_or(""), expected);
  }
}

TEST(ProgressText, PercentFirstAndTheLineFitsTheTerminal) {
  // The text around the bar takes 34 characters, so 80 columns would leave room for 45 cells with
  // the last column kept free; the expected bar still has 40, its full width.
  const std::string done = ProgressBarLine(100, 520, 520, 0s, 80);
  EXPECT_EQ(done, "100 % [" + std::string(40, '#') + "]  block 520/520  0:00 left");
  // Half of 40 cells is 20, and 95 seconds is shown as 1:35.
  const std::string half = ProgressBarLine(50, 260, 520, 95s, 80);
  EXPECT_EQ(half, "50 % [" + std::string(20, '#') + std::string(20, '-') + "]  block 260/520  1:35 left");
  // With no estimate, the time part is left out altogether.
  EXPECT_EQ(ProgressBarLine(0, 1, 520, std::nullopt, 80).find("left"), std::string::npos);
  // Narrower terminals: the bar shrinks, then the time and the block count
  // give way, then only the percentage is left; never the last column.
  const std::pair<int, const char*> narrow[] = {
      {60, "42 % [##########----------------]  block 218/520  0:31 left"},
      {40, "42 % [#######----------]  block 218/520"},
      {30, "42 % [#########-------------]"},
      {18, "42 % [####------]"},
      {17, "42 %"},
      {1, "42 %"},
  };
  // Each expected line with a bar is one character shorter than its terminal. At 60 columns 26
  // cells remain, and 42 % of them is 10.92, drawn as 10. At 40 columns the time would leave only
  // 6 cells, so it goes and the bar gets 17. At 18 columns the bar has 10 cells; at 17 it would
  // have 9 and is dropped.
  for (const auto& [columns, expected] : narrow) {
    SCOPED_TRACE(columns);
    const std::string line = ProgressBarLine(42, 218, 520, 31s, columns);
    EXPECT_EQ(line, expected);
  }
  // The longest percentage, "100 %", has five characters and is printed even where the terminal is
  // narrower, hence the floor of 6. The large block numbers and 5999 seconds (99:59) make the
  // other parts long.
  for (int columns = 1; columns <= 200; ++columns)
    EXPECT_LT(ProgressBarLine(100, 99999, 99999, 5999s, columns).size(), static_cast<std::size_t>(std::max(columns, 6)));
  EXPECT_EQ(ProgressPercentLine(7), "7 %");

  // Auto gives plain lines at 59 columns or on a "dumb" terminal, but a width of 0 still gives the
  // bar. A style that was asked for by name is kept whatever the terminal.
  const std::tuple<ProgressStyle, int, const char*, ProgressStyle> styles[] = {
      {ProgressStyle::Auto, 80, "xterm", ProgressStyle::Bar},  {ProgressStyle::Auto, 59, "xterm", ProgressStyle::Plain},
      {ProgressStyle::Auto, 0, "xterm", ProgressStyle::Bar},   {ProgressStyle::Auto, 200, "dumb", ProgressStyle::Plain},
      {ProgressStyle::None, 80, "xterm", ProgressStyle::None}, {ProgressStyle::Bar, 30, "dumb", ProgressStyle::Bar},
  };
  for (const auto& [asked, columns, term, expected] : styles)
    EXPECT_EQ(ChooseProgressStyle(asked, columns, term), expected) << columns << " " << term;
  EXPECT_EQ(ProgressLogLine(40, 208, 520), "Progress: 40 % (block 208 of 520)");

  // The arguments are the time spent, the amount done and the amount left. Nothing done gives no
  // rate and so no estimate; 10 s for 100 gives 30 s for the remaining 300.
  EXPECT_FALSE(TimeLeft(3s, 0, 100));
  EXPECT_EQ(TimeLeft(10s, 100, 300), 30s);
  EXPECT_EQ(TimeLeft(1001ms, 1, 1), 2s);  // rounded up
  EXPECT_EQ(TimeLeft(10s, 100, 0), 0s);
}

// Lines are put together across calls: a piece without a line break waits for the rest, and empty
// lines produce no output.
TEST(TraceLines, PiecesBecomeWholeMarkedLines) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The inner scope ends the trace before the file is read back, which is what writes the
    // unfinished last line.
    TraceLines trace(out);
    trace.Add("tovin Got it");
    trace.Add("\n");
    trace.Add("\ntovin Size M1: 5000\n");
    trace.Add("tovin Browse: Firmware Detected 128");
    // A control byte must come out as visible text, here a backslash followed by x01.
    trace.Add("\ntovin bad \x01 byte\n\n");
    trace.Add("tovin last");  // written when the trace ends
  }
  std::rewind(out);
  std::string text(4096, '\0');
  // Cuts the buffer to the bytes actually read, so that the comparison sees no padding.
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  EXPECT_EQ(text,
            "trace: tovin Got it\n"
            "trace: tovin Size M1: 5000\n"
            "trace: tovin Browse: Firmware Detected 128\n"
            "trace: tovin bad \\x01 byte\n"
            "trace: tovin last\n");
}

// Lines for a braille line: broken between words, counted in display
// columns (an East Asian wide character is two), a run without spaces
// broken between its characters, a word wider than the line broken at a
// path separator, never inside a UTF-8 sequence.
TEST(TextWidth, LinesBreakBetweenWordsWithinTheWidth) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("\xE5\x8D\x87\xE7\xBA\xA7"), 4);  // two CJK characters
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1);                  // e and a combining accent
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    int width;
    Lines lines;
  } cases[] = {
      {"Upgrading device firmware... ( Please do not unplug the cable )", 20,
       {"Upgrading device", "firmware... ( Please", "do not unplug the", "cable )"}},
      {"Firmware upgrading", 10, {"Firmware", "upgrading"}},
      {"short", 40, {"short"}},
      {"two\nlines", 40, {"two", "lines"}},
      {"  serial SN000123 and more", 12, {"  serial", "  SN000123", "  and more"}},
      // Five CJK characters (ten columns) in a seven-column line.
      {"\xE5\x8D\x87\xE7\xBA\xA7\xE5\xB7\xB2\xE5\xAE\x8C\xE6\x88\x90", 7,
       {"\xE5\x8D\x87\xE7\xBA\xA7\xE5\xB7\xB2", "\xE5\xAE\x8C\xE6\x88\x90"}},
      {"File /home/user/firmware/Tavix.bin: 12 kB", 16, {"File /home/user/", "firmware/", "Tavix.bin: 12 kB"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Lines lines = WrapText(c.text, c.width);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) EXPECT_LE(DisplayWidth(line), c.width) << line;
  }
  EXPECT_EQ(WrapText("no width, no break", 0), Lines{"no width, no break"});
}

// An option's line too wide for the help: the name on its line, the
// description below it, indented, each line within the width.
TEST(HelpFit, OptionsTooWideGetTheirDescriptionBelow) {
  const std::string help =
      "Options:\n"
      "  -h,--help                   Print this help message and exit\n"
      "  -q,--quiet Excludes: --verbose\n"
      "                              Print only the result line and errors\n";
  EXPECT_EQ(FitHelp(help, 0), help);
  EXPECT_EQ(FitHelp(help, 30),
            "Options:\n"
            "  -h,--help\n"
            "      Print this help message\n"
            "      and exit\n"
            "  -q,--quiet Excludes:\n"
            "  --verbose\n"
            "      Print only the result\n"
            "      line and errors\n");
}

// Every way an upgrade run ends reaches the command line with its exit code
// and a note that says what to do. An outcome added to the engine belongs
// in this table too.
TEST(CliFailureNotes, EveryRunOutcomeHasANoteSayingWhatToDo) {
  // The scratch notes name the directory the run tried, wherever the
  // environment points.
  const fs::path runtime = fs::path(testing::TempDir()) / ("notes_runtime_" + std::to_string(::getpid()));
  fs::create_directories(runtime);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string scratchPlace = "private scratch directory in " + runtime.string() + ";";
  const char* kScratchPlace = scratchPlace.c_str();
  const std::pair<RunOutcome, const char*> cases[] = {
      {RunOutcome::NoUnit, "connect it"},
      {RunOutcome::MultipleUnits, "--device or --serial"},
      {RunOutcome::IncompatibleHardware, "not hardware this utility can upgrade"},
      {RunOutcome::FileNotFound, "does not exist"},
      {RunOutcome::NotAValidFile, "cannot be read"},
      {RunOutcome::DeviceNotReady, "reset it into upgrade mode"},
      {RunOutcome::ReportsTooShort, "nothing was sent; reset it into upgrade mode"},
      {RunOutcome::IncompleteFile, "ends before the images"},
      {RunOutcome::UnknownDeviceType, "reset it"},
      {RunOutcome::FileTooLarge, "larger than the unit takes"},
      {RunOutcome::EmptyFile, "holds no image"},
      {RunOutcome::ScratchNotWritten, kScratchPlace},
      {RunOutcome::ScratchNotRead, kScratchPlace},
      {RunOutcome::ImageSumMismatch, "use the file made for this unit"},
      {RunOutcome::MalformedVersion, "use the file made for this unit"},
      {RunOutcome::FileRefused, "use the file made for this unit"},
      {RunOutcome::OtherVerdict, "nothing was sent; reset it into upgrade mode"},
      {RunOutcome::NoAnswer, "reset it into upgrade mode"},
      {RunOutcome::UnitLost, "reset it into upgrade mode"},
      {RunOutcome::UploadFailed, "run the upgrade again"},
      {RunOutcome::Cancelled, "the upgrade was cancelled"},
      {RunOutcome::WindowClosed, "put it back into upgrade mode"},
  };
  for (const auto& [outcome, advice] : cases) {
    SCOPED_TRACE(static_cast<int>(outcome));
    const RunEnd end = EndOfRun(outcome);
    EXPECT_EQ(end.exitCode, kExitFailure);
    EXPECT_NE(English(end.note).find(advice), std::string::npos) << English(end.note);
    // The scratch file lives in a private directory: no note sends the
    // user to the working directory for it.
    for (const char* stale : {"working directory", "writable directory", "another directory", "run the command in"})
      EXPECT_EQ(English(end.note).find(stale), std::string::npos) << English(end.note);
  }
  if (saved) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  fs::remove_all(runtime);
  for (const RunOutcome done : {RunOutcome::Success, RunOutcome::Announced}) {
    const RunEnd success = EndOfRun(done);
    EXPECT_EQ(success.exitCode, kExitOk);
    EXPECT_EQ(English(success.note), "");
  }
}

// How a scan and a file check end a command is read off their outcome
// values: each failure has its exit code and a note that says what to do;
// only a ready unit, and a file the unit took, let the command go on.
TEST(CliFailureNotes, EveryScanAndCheckOutcomeEndsTheCommandItsOwnWay) {
  const struct {
    ScanOutcome outcome;
    int exitCode;
    const char* advice;
  } scans[] = {
      {ScanOutcome::Ready, kExitOk, ""},
      {ScanOutcome::NoUnit, kExitNoUnit, "connect it"},
      {ScanOutcome::ForeignInterface, kExitNoUnit, "not hardware this utility can upgrade"},
      {ScanOutcome::UnitInUse, kExitUnitInUse, "wait until it has finished"},
      {ScanOutcome::NotOpened, kExitFailure, "could not be opened"},
      {ScanOutcome::Silent, kExitFailure, "did not answer; reset it into upgrade mode"},
      {ScanOutcome::SilentAtVersions, kExitFailure, "stopped answering; reset it into upgrade mode"},
      {ScanOutcome::OtherHardware, kExitFailure, "not hardware this utility can upgrade"},
      {ScanOutcome::MultipleUnits, kExitUsage, "--device or --serial"},
  };
  for (const auto& c : scans) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    const CommandEnd end = EndOfScan(c.outcome);
    EXPECT_EQ(end.exitCode, c.exitCode);
    EXPECT_EQ(end.note.Empty(), c.exitCode == kExitOk) << English(end.note);
    EXPECT_NE(English(end.note).find(c.advice), std::string::npos) << English(end.note);
  }
  const struct {
    FileCheckOutcome outcome;
    const char* advice;  // "" when the upgrade goes on
  } checks[] = {
      {FileCheckOutcome::Accepted, ""},
      // The run's own announcement asks the unit again.
      {FileCheckOutcome::OtherVerdict, ""},
      {FileCheckOutcome::CannotOpen, "cannot be read"},
      {FileCheckOutcome::NoSingleFile, "--auto needs exactly one"},
      {FileCheckOutcome::IncompleteHeader, "ends inside its header"},
      {FileCheckOutcome::MalformedVersion, "use the file made for this unit"},
      {FileCheckOutcome::TooLarge, "larger than the unit takes"},
      {FileCheckOutcome::OldLoaderSetMismatch, "old boot loader"},
      {FileCheckOutcome::NotInStep, "reset it into upgrade mode"},
      {FileCheckOutcome::NoVerdict, "reset it into upgrade mode"},
      {FileCheckOutcome::Closed, "put it back into upgrade mode"},
      {FileCheckOutcome::Refused, "does not accept this firmware file"},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    const CommandEnd end = EndOfCheck(c.outcome);
    const bool goesOn = std::string(c.advice).empty();
    EXPECT_EQ(end.exitCode, goesOn ? kExitOk : kExitFailure);
    EXPECT_EQ(end.note.Empty(), goesOn) << English(end.note);
    EXPECT_NE(English(end.note).find(c.advice), std::string::npos) << English(end.note);
  }
}

// Gives each test a directory of its own files and removes it with everything in it afterwards, so
// a test may write freely and needs no cleanup.
class FileProblemsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("file_problems_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before its path is returned. Binary mode keeps the bytes exactly as given.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

TEST_F(FileProblemsTest, WhatCannotBeFirmwareAndWhatTheChecksRefuse) {
  fs::create_directories(dir_ / "dir.bin");
  FirmwareFileRecipe good;
  for (auto& image : good.images) image.claimedSize = 1000;
  good.version1 = FixedField("01.02.04");
  good.version2 = FixedField("01.02.04");
  FirmwareFileRecipe badVersion = good;
  badVersion.version2 = FixedField("1.2.3");
  FirmwareFileRecipe cut = good;
  cut.truncateTo = 200;
  FirmwareFileRecipe shortHeader = good;
  shortHeader.truncateTo = 100;
  const auto bytes = [](const FirmwareFileRecipe& recipe) {
    const std::vector<std::uint8_t> b = BuildFirmwareFile(recipe);
    return std::string(b.begin(), b.end());
  };
  struct Case {
    fs::path path;
    bool notFirmware;
    std::string reason;  // part of the first reason; empty: no reason at all
  };
  const Case cases[] = {
      {dir_ / "missing.bin", true, "it does not exist"},
      {dir_ / "dir.bin", true, "it is a directory"},
      {Write("empty.bin", ""), true, "it is empty"},
      {Write("program.bin", std::string("\x7F" "ELF") + std::string(200, '\0')), true, "an executable program"},
      {Write("script.bin", "#!/bin/sh\n" + std::string(200, ' ')), true, "a script"},
      {Write("short.bin", bytes(shortHeader)), true, "shorter than its 128-byte header"},
      {Write("version.bin", bytes(badVersion)), false, "the version of set 2 (\"1.2.3\") is not a version number"},
      {Write("cut.bin", bytes(cut)), false, "past the end of the file (200 bytes)"},
      {Write("good.bin", bytes(good)), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    const FileProblems problems = CheckFirmwareFile(c.path);
    EXPECT_EQ(problems.notFirmware, c.notFirmware);
    if (c.reason.empty()) {
      EXPECT_TRUE(problems.reasons.empty()) << English(JoinReasons(problems.reasons));
    } else {
      ASSERT_FALSE(problems.reasons.empty());
      EXPECT_NE(English(problems.reasons.front()).find(c.reason), std::string::npos) << English(problems.reasons.front());
    }
  }
}

}  // namespace
}  // namespace tavix::cli
