// SPDX-License-Identifier: MIT
// tavix-upgrade: the utility on real units, reached through the platform's
// backend (hidraw and udev).
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "channel/platform_backend.h"
#include "gui/qt/condrel_app.h"
#include "gui/qt/user_language.h"
#include "gui/qt/desktop_check.h"
#include "gui/qt/single_instance.h"

int main(int argc, char** argv) {
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVIX_VERSION));
  {
    // --help, --version and unknown options are answered before any window
    // system is touched, so they work on a console too.
    QCoreApplication console(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Upgrade the firmware of a Tavix unit (a window; on a console use tavix-upgrade-cli)."));
    parser.addHelpOption();
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    parser.process(console);  // --help, and unknown options, end here
    if (parser.isSet(version)) parser.showVersion();
  }
  if (!tavix::DesktopReachable()) {
    tavix::SayDesktopNeeded("tavix-upgrade");
    return 1;
  }
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));
  const tavix::UserLanguage language;
  tavix::COndrelApp app([] { return tavix::CreatePlatformBackend(); }, tavix::kInstanceLockName);
  app.UseCatalog(language.Texts());
  app.InitInstance();
  return 0;
}
