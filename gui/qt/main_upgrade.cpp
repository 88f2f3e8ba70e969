// SPDX-License-Identifier: MIT
// tavix-upgrade: the utility on real units, reached through hidraw and udev.
#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "channel/linux/linux_hid_backend.h"
#include "gui/qt/condrel_app.h"
#include "gui/qt/single_instance.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVIX_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Upgrade the firmware of a Tavix unit."));
  parser.addHelpOption();
  const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                   QStringLiteral("Displays version information."));
  parser.addOption(version);
  parser.process(application);  // --help, and unknown options, end here
  if (parser.isSet(version)) parser.showVersion();
  tavix::COndrelApp app([] { return std::make_unique<tavix::LinuxHidBackend>(); }, tavix::kInstanceLockName);
  app.InitInstance();
  return 0;
}
