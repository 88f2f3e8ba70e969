// SPDX-License-Identifier: MIT
#include "cli/progress_text.h"

#include <algorithm>
#include <cstdio>

namespace tavix::cli {

std::string ProgressPercentLine(int percent) {
  char line[16];
  std::snprintf(line, sizeof line, "%d %%", std::clamp(percent, 0, 100));
  return line;
}

std::string ProgressBarLine(int percent, int block, int blocks, std::optional<std::chrono::seconds> left,
                            int columns) {
  constexpr int kMinBar = 10;  // inside the brackets
  constexpr int kMaxBar = 40;
  const std::string head = ProgressPercentLine(percent) + " ";
  char text[64];
  std::snprintf(text, sizeof text, "  block %d/%d", block, blocks);
  const std::string blockText = text;
  std::string timeText;
  if (left) {
    const long long seconds = left->count();
    std::snprintf(text, sizeof text, "  %lld:%02lld left", seconds / 60, seconds % 60);
    timeText = text;
  }
  // The widest tail that leaves the smallest bar room, one column spare.
  const int room = std::max(columns, 1) - 1;
  // The cast comes before the subtraction so that a tail too long gives a negative width instead
  // of wrapping around as unsigned.
  const auto barFor = [&](const std::string& tail) {
    return room - static_cast<int>(head.size() + 2 + tail.size());
  };
  std::string tail = blockText + timeText;
  // With "42 %", block 218/520 and 0:31 left on 40 columns, the full tail leaves 39 - 33 = 6
  // cells, under the minimum; without the time 17 remain, so the block count stays.
  if (barFor(tail) < kMinBar) tail = blockText;
  if (barFor(tail) < kMinBar) tail.clear();
  const int width = std::min(barFor(tail), kMaxBar);
  // Also keeps a negative width from reaching the string constructors below, which would take it
  // as a huge count.
  if (width < kMinBar) return ProgressPercentLine(percent);
  // Rounds down, so no bar looks full before 100 %: 99 % of 40 cells fills 39.
  const int filled = std::clamp(percent, 0, 100) * width / 100;
  return head + "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]" + tail;
}

std::string ProgressLogLine(int percent, int block, int blocks) {
  char line[80];
  std::snprintf(line, sizeof line, "Progress: %d %% (block %d of %d)", percent, block, blocks);
  return line;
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
