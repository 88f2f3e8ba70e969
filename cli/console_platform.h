// SPDX-License-Identifier: MIT
#pragma once
// What the console differs in between platforms: the encoding of the
// arguments and of the output, and whether a stream is a terminal. Texts are
// UTF-8 everywhere inside the program. One implementation per platform.
#include <cstdio>
#include <string>
#include <vector>

namespace tavix::cli {

// Makes the console show the program's UTF-8 output as UTF-8 (Windows:
// output code page 65001, until the program ends).
void PrepareConsole();
// Puts back what PrepareConsole changed in the console (Windows: the output
// code page), for an end that skips the exit handlers. A normal exit does
// it by itself.
void RestoreConsole();

bool IsTerminal(std::FILE* stream);
// The width of the terminal `stream` writes to, in columns; 0 when unknown.
int TerminalColumns(std::FILE* stream);

// The command line as UTF-8 strings, in argc/argv form for the parser. On
// Windows they are read from the wide command line, so a path with letters
// outside the ANSI code page arrives whole, and "/?", the Windows way to
// ask for help, arrives as --help.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, char** argv);
  int Count() const { return static_cast<int>(pointers_.size()); }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace tavix::cli
