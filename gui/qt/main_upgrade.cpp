// SPDX-License-Identifier: MIT
// tavix-upgrade: the utility on real units, reached through the platform's
// backend (hidraw and udev).
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "channel/platform_backend.h"
#include "gui/qt/condrel_app.h"
#include "gui/qt/user_language.h"
#include "gui/qt/desktop_check.h"
#include "gui/qt/program_options.h"
#include "ports/trace_file.h"
#include "gui/qt/single_instance.h"

// Reads the command line, then runs the window on the platform's backend. Qt allows one
// application object at a time, so the console one that parses the options lives in a block and is
// gone before QApplication is made. The trace file and the desktop are checked between the two.
// main returns 2 when the trace file cannot be opened, 1 without a desktop, and 0 once
// InitInstance returns.
int main(int argc, char** argv) {
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVIX_VERSION));
  QString traceFile;
  {
    // --help, --version and unknown options are answered before any window
    // system is touched, so they work on a console too.
    QCoreApplication console(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Upgrade the firmware of a Tavix unit (a window; on a console use tavix-upgrade-cli)."));
    parser.addHelpOption();
    // Declared by hand since Qt's addVersionOption would claim -v, not -V. process() therefore
    // does not answer it, and the isSet test below must.
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    const QCommandLineOption trace(QStringLiteral("trace-file"), QString::fromLatin1(tavix::kTraceFileHelp),
                                   QStringLiteral("FILE"));
    parser.addOption(trace);
    tavix::AddQtOptions(parser);
    parser.process(console);  // --help, and unknown options, end here
    if (parser.isSet(version)) parser.showVersion();
    traceFile = parser.value(trace);
  }
  const auto trace = traceFile.isEmpty() ? nullptr : tavix::OpenTraceFile(QStringLiteral("tavix-upgrade"), traceFile);
  // A null trace alone is no error: it also means that no file was named.
  if (!traceFile.isEmpty() && !trace) return 2;
  const std::vector<std::string> args(argv, argv + argc);
  if (!tavix::QtPlatformNamed(args) && !tavix::DesktopReachable()) {
    tavix::SayDesktopNeeded("tavix-upgrade");
    return 1;
  }
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));
  // Declared before app and so destroyed after it: the window holds a reference to the catalog.
  const tavix::UserLanguage language;
  tavix::COndrelApp app([] { return tavix::CreatePlatformBackend(); }, tavix::kInstanceLockName);
  app.UseCatalog(language.Texts());
  if (trace) app.EngineSession().trace.SetSink(trace->Sink());
  app.InitInstance();
  return 0;
}
