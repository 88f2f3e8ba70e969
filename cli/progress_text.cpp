// SPDX-License-Identifier: MIT
#include "cli/progress_text.h"

#include <algorithm>
#include <cstdio>

#include "cli/cli_text.h"
#include "cli/text_width.h"

namespace tavix::cli {

std::string ProgressPercentLine(int percent) {
  char line[16];
  std::snprintf(line, sizeof line, "%d %%", std::clamp(percent, 0, 100));
  return line;
}

std::string ProgressBarLine(int percent, int block, int blocks, std::optional<std::chrono::seconds> left,
                            int columns, const Catalog& catalog) {
  constexpr int kMinBar = 10;  // inside the brackets
  constexpr int kMaxBar = 40;
  const std::string head = ProgressPercentLine(percent) + " ";
  // TRANSLATORS: the progress bar's block count, "block 218/520"; a terminal line has little room.
  const std::string blockText =
      "  " + Say(Words::Of(N_("block %1$s/%2$s"), {std::to_string(block), std::to_string(blocks)}), catalog);
  std::string timeText;
  if (left) {
    const long long seconds = left->count();
    char clock[32];
    std::snprintf(clock, sizeof clock, "%lld:%02lld", seconds / 60, seconds % 60);
    // TRANSLATORS: the time the transfer still takes, minutes:seconds ("0:31 left").
    timeText = "  " + Say(Words::Of(N_("%1$s left"), {std::string(clock)}), catalog);
  }
  // The widest tail that leaves the smallest bar room, one column spare.
  const int room = std::max(columns, 1) - 1;
  const auto barFor = [&](const std::string& tail) {
    return room - static_cast<int>(head.size() + 2) - DisplayWidth(tail);
  };
  std::string tail = blockText + timeText;
  if (barFor(tail) < kMinBar) tail = blockText;
  if (barFor(tail) < kMinBar) tail.clear();
  const int width = std::min(barFor(tail), kMaxBar);
  if (width < kMinBar) return ProgressPercentLine(percent);
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return head + "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + tail;
}

std::string ProgressLogLine(int percent, int block, int blocks, const Catalog& catalog) {
  return Say(Words::Of(N_("Progress: %1$s %% (block %2$s of %3$s)"),
                       {std::to_string(percent), std::to_string(block), std::to_string(blocks)}),
             catalog);
}

std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::duration elapsed, int blocksDone,
                                             int blocksLeft) {
  // Without a finished block there is no pace, and the division below would be by zero.
  if (blocksDone <= 0) return std::nullopt;
  // 10 s for 3 blocks with 4 left gives 13.3 s, returned as 14.
  const auto left = elapsed * std::max(blocksLeft, 0) / blocksDone;
  // Rounded up: "0:00 left" only once nothing is left.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

ProgressStyle ChooseProgressStyle(ProgressStyle asked, int columns, const std::string& term) {
  // An explicit style wins even on a dumb or narrow terminal; ProgressBarLine still falls back to
  // the percentage where no bar fits.
  if (asked != ProgressStyle::Auto) return asked;
  if (term == "dumb") return ProgressStyle::Plain;
  return (columns == 0 || columns >= kBarMinColumns) ? ProgressStyle::Bar : ProgressStyle::Plain;
}

}  // namespace tavix::cli
