// SPDX-License-Identifier: MIT
#include "cli/plain_view.h"

#include <algorithm>
#include <cstdlib>

#include "cli/console_platform.h"
#include "cli/file_problems.h"
#include "cli/output_check.h"
#include "cli/output_width.h"
#include "cli/progress_text.h"
#include "cli/terminal_text.h"
#include "ports/messages.h"
#include "ports/text.h"

namespace tavix::cli {
namespace {

const char* BoxLabel(Field box) {
  switch (box) {
    case Field::DeviceStatus:
      return "Device Status";
    case Field::DeviceSerialNo:
      return "Device Serial No";
    case Field::BootloaderVersion:
      return "Bootloader Version";
    case Field::DeviceSoftwareVersion:
      return "Device Software Version";
    case Field::FileSoftwareVersion:
      return "Software Version of File";
    case Field::UpgradeMode:
      return "Upgrade Mode";
  }
  return "";
}

// The window's two prompts name its buttons; a terminal has none, so the
// console says what the command does at that point instead, known by the
// prompt's catalog key. Every other text is the window's own.
std::string ConsoleWording(const Text& message, const std::string& command) {
  const bool check = command == "check";
  if (!message.literal && message.format == kBrowsePrompt)
    return command == "upgrade" || check ? "The unit is ready for an upgrade; checking the firmware file with it."
                                         : "The unit is ready for an upgrade: tavix-upgrade-cli upgrade FILE";
  if (!message.literal && message.format == kAskUpgrade)
    return check ? N_("The unit accepts the firmware file; announcing it as an upgrade would, and nothing more.")
                 : "The unit accepts the firmware file; upgrading it now.";
  return EnglishText(message);
}

}  // namespace

std::string UnitLine(const UnitFacts& unit) {
  std::string line = "Unit " + unit.path + ": ";
  if (unit.inUse) return line + "in use by another program";
  if (unit.serial.empty() && unit.status.empty()) return TerminalText(line + "did not identify itself");
  line += "serial " + WithoutBlanks(unit.serial) + ", software " + WithoutBlanks(unit.softwareVersion) +
          ", boot loaders " + WithoutBlanks(unit.bootloaderVersion);
  if (!unit.status.empty()) line += ", " + unit.status;
  return TerminalText(line);
}

PlainView::PlainView(std::FILE* out, bool terminal, Verbosity verbosity, ProgressStyle style)
    : out_(out), terminal_(terminal), verbosity_(verbosity), style_(style) {}

void PlainView::EndProgressLine() {
  if (!progressLineOpen_) return;
  std::fputc('\n', out_);
  progressLineOpen_ = false;
  progressWidth_ = 0;
}

void PlainView::Line(std::string_view text) {
  EndProgressLine();
  std::string shown = TerminalText(text);
  if (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::fputs(FitToWidth(shown, out_).c_str(), out_);
  std::fflush(out_);
  CheckOutput(out_);
}

void PlainView::Message(const Text& message) {
  if (!Quiet()) Line(ConsoleWording(message, command_));
}

void PlainView::Box(Field box, std::string_view text) {
  if (!Quiet()) Line(std::string(BoxLabel(box)) + ": " + std::string(text));
}

// The result line of an upgrade: shown also when quiet.
void PlainView::LastStatus(std::string_view text) { Line("Last Status: " + std::string(text)); }

void PlainView::Warning(std::string_view text) {
  if (!Quiet()) Line(text);
}

void PlainView::Progress(int percent, int block, int blocks) {
  if (Quiet() || style_ == ProgressStyle::None) return;
  const auto now = std::chrono::steady_clock::now();
  if (lastDecile_ < 0 && !progressLineOpen_) {
    progressStart_ = now;
    progressStartBlock_ = block;
  }
  if (!terminal_) {
    if (percent / 10 == lastDecile_) return;
    lastDecile_ = percent / 10;
    Line(ProgressLogLine(percent, block, blocks));
    return;
  }
  lastDecile_ = percent / 10;
  // Asked each time: the terminal may have been resized.
  const int columns = OutputWidth(out_);
  const char* term = std::getenv("TERM");
  std::string line;
  if (ChooseProgressStyle(style_, columns, term ? term : "") == ProgressStyle::Bar) {
    const auto left = percent == 100 ? std::optional(std::chrono::seconds(0))
                                     : TimeLeft(now - progressStart_, block - progressStartBlock_, blocks - block);
    line = ProgressBarLine(percent, block, blocks, left, columns > 0 ? columns : 80);
  } else {
    line = ProgressPercentLine(percent);
  }
  // Blanks cover the rest of a longer line drawn before, never up to the
  // last column (after a resize the old line may be wider than the screen).
  const std::size_t width = line.size();
  std::size_t cover = progressWidth_;
  if (columns > 0) cover = std::min(cover, static_cast<std::size_t>(columns - 1));
  if (width < cover) line += std::string(cover - width, ' ');
  progressWidth_ = width;
  std::fputs(("\r" + line).c_str(), out_);
  std::fflush(out_);
  CheckOutput(out_);
  progressLineOpen_ = true;
}

void PlainView::Unit(const UnitFacts& unit) {
  if (command_ == "identify" || verbosity_ == Verbosity::Verbose) Line(UnitLine(unit));
}

void PlainView::File(const FileFacts& file) {
  if (verbosity_ != Verbosity::Verbose) return;
  std::string line = "File " + file.path + ": " + file.form + ", " + ByteCount(file.fileLength);
  for (const auto& [image, size] : file.sizes) line += ", " + image + " " + std::to_string(size);
  Line(line);
}

void PlainView::Note(std::string_view text) {
  if (verbosity_ == Verbosity::Verbose) Line(text);
}

void PlainView::Result(bool, std::string_view, int) {
  EndProgressLine();
  std::fflush(out_);
  CheckOutput(out_);
}

}  // namespace tavix::cli
