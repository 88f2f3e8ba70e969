// SPDX-License-Identifier: MIT
#pragma once
// How wide a text is on a terminal or a braille line, and how it is broken
// into lines of a given width: between words, never inside one; where a
// language writes no spaces (a run of East Asian wide characters), between
// characters. Texts are valid UTF-8 (terminal_text.h makes them so).
#include <string>
#include <string_view>
#include <vector>

namespace tavix::cli {

// Columns the text takes: East Asian wide and full-width characters two,
// combining marks none, every other character one.
int DisplayWidth(std::string_view text);

// The text as lines of at most `width` columns (none when `width` is 0 or
// less). A line feed in the text ends a line; the blanks that begin a line
// begin each line it is broken into. A word wider than the whole line is
// the one thing broken inside: after a '/' or '\', else a '-' or '_', when
// it can, else between characters, never inside a UTF-8 sequence.
std::vector<std::string> WrapText(std::string_view text, int width);

}  // namespace tavix::cli
