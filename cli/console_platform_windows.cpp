// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h:
#include <io.h>
#include <shellapi.h>

#include <cstdlib>

#include "cli/console_platform.h"

namespace tavix::cli {
namespace {

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
  converted.pop_back();  // the terminating NUL
  return converted;
}

// The output code page belongs to the console, not to this process: the
// shell that started the program keeps it after the program ends, so the
// one found at start is put back at the end. 0: nothing to put back.
UINT codePageToRestore = 0;

void RestoreCodePage() {
  if (codePageToRestore != 0) SetConsoleOutputCP(codePageToRestore);
}

}  // namespace

void PrepareConsole() {
  // 0: no console (output to a pipe or a file), nothing to change.
  const UINT codePage = GetConsoleOutputCP();
  if (codePage == 0 || codePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  codePageToRestore = codePage;
  std::atexit(RestoreCodePage);
}

void RestoreConsole() { RestoreCodePage(); }

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int TerminalColumns(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// The narrow argv is in the ANSI code page and loses what it cannot spell;
// the wide command line has every character.
Utf8Arguments::Utf8Arguments(int argc, char** argv) {
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    // "/?" asks for help on Windows; no file can have that name.
    for (int i = 0; i < count; ++i)
      strings_.push_back(i > 0 && lstrcmpW(wide[i], L"/?") == 0 ? std::string("--help") : Utf8(wide[i]));
    LocalFree(wide);
  } else {
    strings_.assign(argv, argv + argc);
  }
  for (std::string& argument : strings_) pointers_.push_back(argument.data());
}

}  // namespace tavix::cli
