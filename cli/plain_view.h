// SPDX-License-Identifier: MIT
#pragma once
// Plain output: what a user reads in the dialog, one line per new message or
// box, the Last Status sentence; the progress redrawn in place on a terminal
// (a bar sized to its width, or the bare percentage on a narrow or dumb
// terminal), or a line at most every 10 % elsewhere (a log or a screen
// reader reads every line). Quiet keeps only the result line; verbose adds
// the front end's own notes.
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/console_view.h"
#include "cli/progress_text.h"

namespace tavix::cli {

class PlainView final : public ConsoleView {
 public:
  // `style` as --progress asked it (Auto: by the terminal); every text in
  // the language of `catalog`.
  PlainView(std::FILE* out, bool terminal, Verbosity verbosity, const Catalog& catalog,
            ProgressStyle style = ProgressStyle::Auto);

  void Start(std::string_view command) override { command_ = command; }
  void Message(const Text& message) override;
  void Box(Field box, const Text& text) override;
  void LastStatus(const Text& text) override;
  void Warning(const Text& text) override;
  void Progress(int percent, int block, int blocks) override;
  void Unit(const UnitFacts& unit) override;
  void File(const FileFacts& file) override;
  void Note(const Words& text) override;
  void Result(bool success, const Words& sentence, int exitCode) override;

 private:
  bool Quiet() const { return verbosity_ == Verbosity::Quiet; }
  void Line(std::string_view text);
  void EndProgressLine();

  std::FILE* out_;
  bool terminal_;
  Verbosity verbosity_;
  const Catalog& catalog_;
  ProgressStyle style_;
  std::string command_;
  bool progressLineOpen_ = false;  // a redrawn bar ends the terminal's current line
  std::size_t progressWidth_ = 0;  // of the bar drawn last
  int lastDecile_ = -1;            // of the last progress line off a terminal
  std::chrono::steady_clock::time_point progressStart_;
  int progressStartBlock_ = 0;
};

// "Unit /dev/hidraw3: serial SN000123, software 01.02.03, boot loaders
// B0.00.05/00.00.07, Tavix is connected", in the language of `catalog`.
std::string UnitLine(const UnitFacts& unit, const Catalog& catalog);

}  // namespace tavix::cli
