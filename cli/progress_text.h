#pragma once
// How the progress of a transfer reads on a terminal and in a log.
#include <chrono>
#include <optional>
#include <string>

namespace tavix::cli {

// The bar redrawn in place on a terminal; full at 100 %:
// "[####------] 42 %  block 218/520  0:31 left".
std::string ProgressBarLine(int percent, int block, int blocks, std::optional<std::chrono::seconds> left);

// One line for a log or a screen reader: "Progress: 40 % (block 208 of 520)".
std::string ProgressLogLine(int percent, int block, int blocks);

// The time the remaining blocks take at the pace so far; nothing until a
// block has gone.
std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::duration elapsed, int blocksDone,
                                             int blocksLeft);

}  // namespace tavix::cli
