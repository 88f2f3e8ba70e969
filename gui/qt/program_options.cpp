// SPDX-License-Identifier: MIT
#include "gui/qt/program_options.h"

#include <QCommandLineParser>
#include <QFile>
#include <array>
#include <cstdio>
#include <string_view>

#include "ports/trace_file.h"

namespace tavix {
namespace {

// Keeps one table of Qt's own command-line options and answers from it for both ways of parsing.
// AddQtOptions teaches a QCommandLineParser to accept them, while QtOptionLength lets a
// hand-written loop step over them, and QtPlatformNamed builds on that. The option values are left
// for QApplication to read. OpenTraceFile stands apart and turns a failed open into a message on
// stderr.
struct QtOption {
  const char* name;
  bool takesValue;
};

// QGuiApplication's and QApplication's options, and the X11 platform's.
constexpr std::array<QtOption, 20> kQtOptions{{
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},  {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},     {"display", true},            {"geometry", true},      {"name", true},
    {"title", true},       {"style", true},              {"stylesheet", true},    {"reverse", false},
    {"widgetcount", false}, {"nograb", false},           {"dograb", false},       {"sync", false},
}};

}  // namespace

void AddQtOptions(QCommandLineParser& parser) {
  // Without this mode -style would be read as the bundled short options s, t, y, l and e.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const QtOption& qt : kQtOptions) {
    QCommandLineOption option(QString::fromLatin1(qt.name));
    if (qt.takesValue) option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// Returns how many arguments the option at `at` fills, or 0 if it is not Qt's; `at` must be within
// args. "-style fusion" gives 2, "-style=fusion" and "-reverse" give 1.
int QtOptionLength(std::span<const std::string> args, std::size_t at) {
  std::string_view arg = args[at];
  if (!arg.starts_with('-')) return 0;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  for (const QtOption& qt : kQtOptions) {
    if (name != qt.name) continue;
    if (!qt.takesValue || equals != std::string_view::npos) return 1;
    // A value missing at the end counts as 1, so a caller adding the length never steps past the
    // last argument.
    return at + 1 < args.size() ? 2 : 1;
  }
  return 0;
}

bool QtPlatformNamed(std::span<const std::string> args) {
  for (std::size_t at = 0; at < args.size(); ++at) {
    std::string_view arg = args[at];
    if (QtOptionLength(args, at) == 0) continue;
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    // The equals sign matters: a bare prefix test would also match platformtheme and
    // platformpluginpath.
    if (arg == "platform" || arg.starts_with("platform=")) return true;
  }
  return false;
}

// Null means the failure has already been reported, so the caller only has to exit.
std::shared_ptr<TraceFile> OpenTraceFile(const QString& program, const QString& path) {
  std::string error;
  std::shared_ptr<TraceFile> file = TraceFile::Open(QFile::encodeName(path).toStdString(), error);
  if (!file) {
    const std::string text = FormatText(N_("cannot open the trace file %1$s: %2$s"),
                                        {QFile::encodeName(path).toStdString(), error});
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), text.c_str());
    return nullptr;
  }
  return file;
}

}  // namespace tavix
