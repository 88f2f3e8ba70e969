#include "cli/progress_text.h"

#include <algorithm>
#include <cstdio>

namespace tavix::cli {

std::string ProgressBarLine(int percent, int block, int blocks, std::optional<std::chrono::seconds> left) {
  constexpr int kWidth = 40;
  const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "] ";
  char tail[96];
  std::snprintf(tail, sizeof tail, "%3d %%  block %d/%d", percent, block, blocks);
  line += tail;
  if (left) {
    const long long seconds = left->count();
    std::snprintf(tail, sizeof tail, "  %lld:%02lld left", seconds / 60, seconds % 60);
    line += tail;
  }
  return line;
}

std::string ProgressLogLine(int percent, int block, int blocks) {
  char line[80];
  std::snprintf(line, sizeof line, "Progress: %d %% (block %d of %d)", percent, block, blocks);
  return line;
}

std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::duration elapsed, int blocksDone,
                                             int blocksLeft) {
  if (blocksDone <= 0) return std::nullopt;
  const auto left = elapsed * std::max(blocksLeft, 0) / blocksDone;
  // Rounded up: "0:00 left" only once nothing is left.
  return std::chrono::ceil<std::chrono::seconds>(left);
}

}  // namespace tavix::cli
