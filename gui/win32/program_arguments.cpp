// SPDX-License-Identifier: MIT
#include "gui/win32/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "gui/win32/wide_text.h"
#include "ports/text.h"
#include "ports/trace_file.h"
#include "ports/utf8_path.h"

namespace tavix {

std::optional<ProgramArguments> ArgumentsAfterTraceFile(const wchar_t* program) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(words[i]));
  if (words) LocalFree(words);

  ProgramArguments parsed;
  for (std::size_t at = 0; at < args.size(); ++at) {
    if (args[at] != "--trace-file" || at + 1 == args.size()) {
      parsed.rest.push_back(args[at]);
      continue;
    }
    const std::string& path = args[++at];
    std::string error;
    parsed.traceFile = TraceFile::Open(PathFromUtf8(path), error);
    if (!parsed.traceFile) {
      const std::wstring text = Widen(FormatText(N_("Cannot open the trace file %1$s: %2$s"), {path, error}));
      MessageBoxW(nullptr, text.c_str(), program, MB_OK | MB_ICONERROR);
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace tavix
