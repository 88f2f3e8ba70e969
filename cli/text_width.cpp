// SPDX-License-Identifier: MIT
#include "cli/text_width.h"

#include <cstdint>

namespace tavix::cli {
namespace {

struct Character {
  std::size_t length;  // bytes
  std::uint32_t codePoint;
};

// The character at `i`; a byte that starts no whole sequence counts as one
// character of its own.
Character CharacterAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || i + length > text.size()) return {1, lead};
  std::uint32_t codePoint = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {1, lead};
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  return {length, codePoint};
}

// East Asian Width W and F (Unicode's EastAsianWidth.txt, its large blocks).
bool Wide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool Combining(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200B || c == 0x200D;
}

int CharacterWidth(std::uint32_t c) { return Combining(c) ? 0 : Wide(c) ? 2 : 1; }

// A piece no line break may fall inside: a word, or one wide character.
struct Piece {
  std::string text;
  int width = 0;
  std::string blanks;  // before it
};

std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  std::string blank;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = CharacterAt(text, i);
    const std::string_view bytes = text.substr(i, c.length);
    i += c.length;
    if (c.codePoint == ' ' || c.codePoint == '\t') {
      blank += bytes;
      inWord = false;
      continue;
    }
    const int width = CharacterWidth(c.codePoint);
    // A zero-width mark stays with the character before it; a wide
    // character is a piece of its own.
    const bool joins = !pieces.empty() && blank.empty() && (width == 0 || (inWord && width == 1));
    if (!joins) pieces.push_back({{}, 0, blank});
    pieces.back().text += bytes;
    pieces.back().width += width;
    blank.clear();
    inWord = width == 2 ? false : width == 1 ? true : inWord;
  }
  return pieces;
}

// Splits a word wider than `room` into parts that fit: the break after the
// last '/' or '\' that fits, else the last '-' or '_', else after the last
// character that fits.
std::vector<Piece> SplitWord(const Piece& word, int room) {
  std::vector<Piece> parts;
  std::string_view rest = word.text;
  bool first = true;
  while (DisplayWidth(rest) > room) {
    std::size_t fit = 0, separator = 0, dash = 0;
    int width = 0;
    for (std::size_t i = 0; i < rest.size();) {
      const Character c = CharacterAt(rest, i);
      const int w = CharacterWidth(c.codePoint);
      if (width + w > room) break;
      width += w;
      i += c.length;
      fit = i;
      if (c.codePoint == '/' || c.codePoint == '\\') separator = i;
      if (c.codePoint == '-' || c.codePoint == '_') dash = i;
    }
    if (fit == 0) fit = CharacterAt(rest, 0).length;  // a line narrower than one character
    const std::size_t cut = separator > 0 ? separator : dash > 0 ? dash : fit;
    parts.push_back({std::string(rest.substr(0, cut)), DisplayWidth(rest.substr(0, cut)), first ? word.blanks : ""});
    rest.remove_prefix(cut);
    first = false;
  }
  if (!rest.empty()) parts.push_back({std::string(rest), DisplayWidth(rest), first ? word.blanks : ""});
  return parts;
}

void WrapLine(std::string_view line, int width, std::vector<std::string>& lines) {
  const std::size_t indentLength = std::min(line.find_first_not_of(" \t"), line.size());
  std::string indent(line.substr(0, indentLength));
  // An indent that leaves less than half the line is given up.
  if (DisplayWidth(indent) * 2 > width) indent.clear();
  const int indentWidth = DisplayWidth(indent);
  std::string current = indent;
  int currentWidth = indentWidth;
  bool empty = true;
  const auto place = [&](const Piece& piece) {
    const int blanks = empty ? 0 : DisplayWidth(piece.blanks);
    const int needed = blanks + piece.width;
    if (!empty && currentWidth + needed > width) {
      lines.push_back(current);
      current = indent;
      currentWidth = indentWidth;
      empty = true;
    }
    if (!empty) {
      current += piece.blanks;
      currentWidth += DisplayWidth(piece.blanks);
    }
    current += piece.text;
    currentWidth += piece.width;
    empty = false;
  };
  for (const Piece& piece : Pieces(line.substr(indentLength))) {
    if (piece.width <= width - indentWidth) {
      place(piece);
      continue;
    }
    // Too wide for any line: its first part fills what is left of this one.
    const int left = empty ? width - indentWidth : width - currentWidth - DisplayWidth(piece.blanks);
    Piece rest = piece;
    if (!empty && left >= 4) {
      std::vector<Piece> head = SplitWord(piece, left);
      place(head.front());
      rest.text.erase(0, head.front().text.size());
      rest.width = DisplayWidth(rest.text);
      rest.blanks.clear();
    }
    for (const Piece& part : SplitWord(rest, width - indentWidth)) {
      if (!empty) {
        lines.push_back(current);
        current = indent;
        currentWidth = indentWidth;
        empty = true;
      }
      Piece whole = part;
      whole.blanks.clear();
      place(whole);
    }
  }
  lines.push_back(current);
}

}  // namespace

int DisplayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = CharacterAt(text, i);
    width += CharacterWidth(c.codePoint);
    i += c.length;
  }
  return width;
}

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (width <= 0 || DisplayWidth(line) <= width)
      lines.emplace_back(line);
    else
      WrapLine(line, width, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace tavix::cli
