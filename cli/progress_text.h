// SPDX-License-Identifier: MIT
#pragma once
// How the progress of a transfer reads on a terminal and in a log. The
// percentage always comes first, so that a braille line or a screen
// reader's first words carry it.
#include <chrono>
#include <optional>
#include <string>

#include "ports/catalog.h"

namespace tavix::cli {

// The bar redrawn in place on a terminal `columns` wide, full at 100 %:
// "42 % [####------]  block 218/520  0:31 left". The line stays shorter
// than `columns` (a line that fills the last column wraps on many
// terminals): the bar takes what the texts leave, and the time left, then
// the block count, give way on a narrow terminal. Its words in the
// language of `catalog`.
std::string ProgressBarLine(int percent, int block, int blocks, std::optional<std::chrono::seconds> left,
                            int columns, const Catalog& catalog = EnglishCatalog());

// The narrowest form, also redrawn in place: "42 %".
std::string ProgressPercentLine(int percent);

// One line for a log or a screen reader: "Progress: 40 % (block 208 of 520)".
std::string ProgressLogLine(int percent, int block, int blocks, const Catalog& catalog = EnglishCatalog());

// The time the remaining blocks take at the pace so far; nothing until a
// block has gone.
std::optional<std::chrono::seconds> TimeLeft(std::chrono::steady_clock::duration elapsed, int blocksDone,
                                             int blocksLeft);

// How progress is shown on a terminal: `--progress=bar|plain|none`, or by
// the terminal (Auto): a bar from 60 columns on, else the plain percentage,
// which TERM=dumb gets too.
enum class ProgressStyle { Auto, Bar, Plain, None };
inline constexpr int kBarMinColumns = 60;

// What Auto comes to on a terminal of `columns` (0: unknown, taken as 80)
// and TERM `term`.
ProgressStyle ChooseProgressStyle(ProgressStyle asked, int columns, const std::string& term);

}  // namespace tavix::cli
