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
#include "cli/text_width.h"
#include "ports/messages.h"
#include "ports/text.h"

namespace tavix::cli {
namespace {

// "Device Status: Tavix is connected": the window's label and its box, as
// one sentence a translation may order as its language needs.
const char* BoxLine(Field box) {
  switch (box) {
    case Field::DeviceStatus:
      return N_("Device Status: %1$s");
    case Field::DeviceSerialNo:
      // TRANSLATORS: "No" is the number; write the word out ("Device Serial Number").
      return N_("Device Serial No: %1$s");
    case Field::BootloaderVersion:
      return N_("Bootloader Version: %1$s");
    case Field::DeviceSoftwareVersion:
      return N_("Device Software Version: %1$s");
    case Field::FileSoftwareVersion:
      return N_("Software Version of File: %1$s");
    case Field::UpgradeMode:
      return N_("Upgrade Mode: %1$s");
  }
  return "%1$s";
}

// The window's two prompts name its buttons; a terminal has none, so the
// console says what the command does at that point instead, known by the
// prompt's catalog key. Every other text is the window's own.
Words ConsoleWording(const Text& message, const std::string& command) {
  const bool check = command == "check";
  if (!message.literal && message.format == kBrowsePrompt)
    return command == "upgrade" || check
               ? N_("The unit is ready for an upgrade; checking the firmware file with it.")
               // TRANSLATORS: "tavix-upgrade-cli upgrade FILE" is the command to type; keep it as it is.
               : N_("The unit is ready for an upgrade: tavix-upgrade-cli upgrade FILE");
  if (!message.literal && message.format == kAskUpgrade)
    return check ? N_("The unit accepts the firmware file; announcing it as an upgrade would, and nothing more.")
                 : N_("The unit accepts the firmware file; upgrading it now.");
  return message;
}

}  // namespace

std::string UnitLine(const UnitFacts& unit, const Catalog& catalog) {
  Words line;
  if (unit.inUse)
    line = Words::Of(N_("Unit %1$s: in use by another program"), {unit.path});
  else if (unit.serial.empty() && unit.status.empty())
    line = Words::Of(N_("Unit %1$s: did not identify itself"), {unit.path});
  else if (unit.status.empty())
    line = Words::Of(N_("Unit %1$s: serial %2$s, software %3$s, boot loaders %4$s"),
                     {unit.path, WithoutBlanks(unit.serial), WithoutBlanks(unit.softwareVersion),
                      WithoutBlanks(unit.bootloaderVersion)});
  else
    // TRANSLATORS: the last value is the Device Status box, e.g. "Tavix is connected".
    line = Words::Of(N_("Unit %1$s: serial %2$s, software %3$s, boot loaders %4$s, %5$s"),
                     {unit.path, WithoutBlanks(unit.serial), WithoutBlanks(unit.softwareVersion),
                      WithoutBlanks(unit.bootloaderVersion),
                      unit.statusText.Empty() ? Words(unit.status) : Words(unit.statusText)});
  return TerminalText(Say(line, catalog));
}

PlainView::PlainView(std::FILE* out, bool terminal, Verbosity verbosity, const Catalog& catalog,
                     ProgressStyle style)
    : out_(out), terminal_(terminal), verbosity_(verbosity), catalog_(catalog), style_(style) {}

// A progress line is drawn without a newline, so other text would run on behind it. The width goes
// back to zero because the fresh line has nothing to cover.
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
  if (!Quiet()) Line(Say(ConsoleWording(message, command_), catalog_));
}

void PlainView::Box(Field box, const Text& text) {
  if (!Quiet()) Line(Say(Words::Of(BoxLine(box), {Words(text)}), catalog_));
}

// The result line of an upgrade: shown also when quiet.
void PlainView::LastStatus(const Text& text) {
  Line(Say(Words::Of(N_("Last Status: %1$s"), {Words(text)}), catalog_));
}

void PlainView::Warning(const Text& text) {
  if (!Quiet()) Line(Render(text, catalog_));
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
    Line(ProgressLogLine(percent, block, blocks, catalog_));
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
    line = ProgressBarLine(percent, block, blocks, left, columns > 0 ? columns : 80, catalog_);
  } else {
    line = ProgressPercentLine(percent);
  }
  // Blanks cover the rest of a longer line drawn before, never up to the
  // last column (after a resize the old line may be wider than the screen).
  const std::size_t width = static_cast<std::size_t>(DisplayWidth(line));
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
  if (command_ == "identify" || verbosity_ == Verbosity::Verbose) Line(UnitLine(unit, catalog_));
}

void PlainView::File(const FileFacts& file) {
  if (verbosity_ != Verbosity::Verbose) return;
  // The image sizes are names and numbers, the same in every language.
  std::string sizes;
  for (const auto& [image, size] : file.sizes) sizes += ", " + image + " " + std::to_string(size);
  // TRANSLATORS: "File final.bin: Header128, 1024 bytes, M1 512, S1 512": the form and the image names stay.
  Line(Say(Words::Of(N_("File %1$s: %2$s, %3$s%4$s"), {file.path, file.form, ByteCount(file.fileLength), sizes}),
           catalog_));
}

void PlainView::Note(const Words& text) {
  if (verbosity_ == Verbosity::Verbose) Line(Say(text, catalog_));
}

void PlainView::Result(bool, const Words&, int) {
  EndProgressLine();
  std::fflush(out_);
  CheckOutput(out_);
}

}  // namespace tavix::cli
