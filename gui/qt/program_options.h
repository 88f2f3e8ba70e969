// SPDX-License-Identifier: MIT
#pragma once
// The window programs' command lines: Qt's own options, which every Qt
// program takes (-style fusion, -platform offscreen, -reverse, ...) and
// QApplication reads itself, and --trace-file FILE.
#include <QString>
#include <memory>
#include <span>
#include <string>

#include "ports/text.h"

class QCommandLineParser;

namespace tavix {

class TraceFile;

// Makes `parser` take Qt's own options (with one dash or two, "-name value"
// or "-name=value") and pass over them; they are left out of --help.
// Single-dash words are then read as long options ("-style", not -s -t ...).
void AddQtOptions(QCommandLineParser& parser);

// How many arguments Qt's own option at args[at] takes up: 0 when it is not
// one of them, 1 alone or with its "=value", 2 with its value after it.
int QtOptionLength(std::span<const std::string> args, std::size_t at);

// Whether the arguments name Qt's platform plugin (-platform offscreen):
// then the desktop is the plugin's business, not the display's.
bool QtPlatformNamed(std::span<const std::string> args);

// The help line of --trace-file.
inline constexpr const char* kTraceFileHelp = N_("Append the diagnostic trace to FILE, each line after its time.");

// Opens FILE for --trace-file, for the session's trace to write to; on
// failure says why on stderr and returns null (the program then ends).
std::shared_ptr<TraceFile> OpenTraceFile(const QString& program, const QString& path);

}  // namespace tavix
