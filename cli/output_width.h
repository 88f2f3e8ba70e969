// SPDX-License-Identifier: MIT
#pragma once
// The width the plain output is made for (a braille line is often narrower
// than the console a screen reader shows): --width N, else COLUMNS, else
// the terminal's own width; none for a pipe or a file with neither given.
#include <cstdio>
#include <string>
#include <string_view>

namespace tavix::cli {

// --width N (0: not given). Set once, when the command line is read.
void SetWidthOption(int columns);
// Columns for lines written to `stream`; 0 when nothing limits them.
int OutputWidth(std::FILE* stream);

// The text broken into lines of OutputWidth(stream) (text_width.h), each
// ended by a line feed.
std::string FitToWidth(std::string_view text, std::FILE* stream);
// Writes FitToWidth(text) to `stream`.
void PrintLine(std::FILE* stream, std::string_view text);

}  // namespace tavix::cli
