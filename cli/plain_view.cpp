#include "cli/plain_view.h"

#include "cli/progress_text.h"
#include "cli/terminal_text.h"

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

PlainView::PlainView(std::FILE* out, bool terminal, Verbosity verbosity)
    : out_(out), terminal_(terminal), verbosity_(verbosity) {}

void PlainView::EndProgressLine() {
  if (!progressLineOpen_) return;
  std::fputc('\n', out_);
  progressLineOpen_ = false;
}

void PlainView::Line(std::string_view text) {
  EndProgressLine();
  const std::string shown = TerminalText(text);
  std::fputs(shown.c_str(), out_);
  if (shown.empty() || shown.back() != '\n') std::fputc('\n', out_);
  std::fflush(out_);
}

void PlainView::Message(std::string_view text) {
  if (!Quiet()) Line(text);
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
  if (Quiet()) return;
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
  const auto left = percent == 100 ? std::optional(std::chrono::seconds(0))
                                   : TimeLeft(now - progressStart_, block - progressStartBlock_, blocks - block);
  std::string line = ProgressBarLine(percent, block, blocks, left);
  // Blanks cover the rest of a longer line drawn before.
  const std::size_t width = line.size();
  if (width < progressWidth_) line += std::string(progressWidth_ - width, ' ');
  progressWidth_ = width;
  std::fputs(("\r" + line).c_str(), out_);
  std::fflush(out_);
  progressLineOpen_ = true;
}

void PlainView::Unit(const UnitFacts& unit) {
  if (command_ == "identify" || verbosity_ == Verbosity::Verbose) Line(UnitLine(unit));
}

void PlainView::File(const FileFacts& file) {
  if (verbosity_ != Verbosity::Verbose) return;
  std::string line = "File " + file.path + ": " + file.form + ", " + std::to_string(file.fileLength) + " bytes";
  for (const auto& [image, size] : file.sizes) line += ", " + image + " " + std::to_string(size);
  Line(line);
}

void PlainView::Note(std::string_view text) {
  if (verbosity_ == Verbosity::Verbose) Line(text);
}

void PlainView::Result(bool, std::string_view, int) {
  EndProgressLine();
  std::fflush(out_);
}

}  // namespace tavix::cli
