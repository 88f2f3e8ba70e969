// SPDX-License-Identifier: MIT
// tavix-upgrade-demo [PROFILE.json]: the utility's window on the simulated
// unit. The unit arrives shortly after start, as a unit plugged in by hand
// would; a sample firmware file waits in a scratch working directory, where
// the automatic file check finds it.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "gui/qt/condrel_app.h"
#include "gui/qt/single_instance.h"
#include "sim/demo_unit.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

namespace {

constexpr int kArrivalDelayMs = 1500;

int Usage(std::FILE* to, int code) {
  std::fprintf(to, "usage: tavix-upgrade-demo [PROFILE.json | -h | -V]\n"
                   "The upgrade utility's window on a simulated Tavix unit.\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));

  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() == 1 && (args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help")))
    return Usage(stdout, 0);
  if (args.size() == 1 && (args[0] == QLatin1String("-V") || args[0] == QLatin1String("--version"))) {
    std::printf("tavix-upgrade-demo %s\n", TAVIX_VERSION);
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].startsWith(u'-'))) return Usage(stderr, 2);

  tavix::SimProfile profile = tavix::DemoProfile();
  if (args.size() == 1) {
    const tavix::SimProfileLoad load = tavix::LoadSimProfile(QFile::encodeName(args[0]).toStdString());
    if (!load.profile) {
      std::fprintf(stderr, "tavix-upgrade-demo: %s: %s\n", qPrintable(args[0]), load.error.c_str());
      return 2;
    }
    profile = *load.profile;
  }
  tavix::ApplyWaitScale(profile);

  QTemporaryDir work;
  const std::vector<std::uint8_t> firmware = tavix::DemoFirmware();
  if (!work.isValid() ||
      !tavix::WriteFileBytes(QFile::encodeName(work.filePath(QString::fromLatin1(tavix::kDemoSampleFile))).toStdString(),
                             firmware)) {
    std::fprintf(stderr, "tavix-upgrade-demo: cannot write the sample firmware file\n");
    return 1;
  }
  QDir::setCurrent(work.path());

  tavix::SimBackend* sim = nullptr;
  tavix::COndrelApp app([&]() -> std::unique_ptr<tavix::HidBackend> {
    auto backend = std::make_unique<tavix::SimBackend>(profile);
    // Off the bus at start; the events of pulling them are not news.
    for (std::size_t unit = 0; unit < backend->UnitCount(); ++unit) backend->Unplug(unit);
    backend->ReadHotplugEvents();
    sim = backend.get();
    return backend;
  }, tavix::kDemoInstanceLockName);
  QTimer::singleShot(kArrivalDelayMs, [&] {
    if (!sim) return;
    for (std::size_t unit = 0; unit < sim->UnitCount(); ++unit) sim->Replug(unit);
  });
  app.InitInstance();
  return 0;
}
