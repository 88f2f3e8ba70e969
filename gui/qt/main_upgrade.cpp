// tavix-upgrade: the utility on real units, reached through hidraw and udev.
#include <QApplication>
#include <memory>

#include "gui/qt/condrel_app.h"
#include "gui/qt/single_instance.h"
#include "hid/linux/linux_hid_backend.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));
  tavix::COndrelApp app([] { return std::make_unique<tavix::LinuxHidBackend>(); }, tavix::kInstanceLockName);
  app.InitInstance();
  return 0;
}
