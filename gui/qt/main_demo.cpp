// SPDX-License-Identifier: MIT
// tavix-upgrade-demo [PROFILE.json]: the utility's window on the simulated
// unit. The unit arrives shortly after start, as a unit plugged in by hand
// would; a sample firmware file waits in a scratch working directory, where
// the automatic file check finds it.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/qt/condrel_app.h"
#include "gui/qt/user_language.h"
#include "gui/qt/desktop_check.h"
#include "gui/qt/program_options.h"
#include "ports/trace_file.h"
#include "gui/qt/single_instance.h"
#include "sim/demo_unit.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

namespace {

constexpr int kArrivalDelayMs = 1500;

int Usage(std::FILE* to, int code) {
  std::fprintf(to, "usage: tavix-upgrade-demo [--trace-file FILE] [PROFILE.json | -h | -V]\n"
                   "The upgrade utility's window on a simulated Tavix unit.\n"
                   "  --trace-file FILE  %s\n"
                   "%s\n",
               tavix::kTraceFileHelp, N_("Qt's own options (-style, -platform, -reverse, ...) are taken too."));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments are answered before any window system is touched, so
  // --help, --version and a mistaken argument work on a console too.
  // Qt's own options are left for QApplication, which reads them itself.
  const std::vector<std::string> all(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> args;
  std::string traceFile;
  for (std::size_t at = 0; at < all.size();) {
    if (const int length = tavix::QtOptionLength(all, at)) {
      at += length;
    } else if (all[at] == "--trace-file" && at + 1 < all.size()) {
      traceFile = all[at + 1];
      at += 2;
    } else {
      args.push_back(all[at++]);
    }
  }
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) return Usage(stdout, 0);
  if (args.size() == 1 && (args[0] == "-V" || args[0] == "--version")) {
    std::printf("tavix-upgrade-demo %s\n", TAVIX_VERSION);
    return 0;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0].starts_with('-'))) return Usage(stderr, 2);

  tavix::SimProfile profile = tavix::DemoProfile();
  if (args.size() == 1) {
    std::error_code error;
    if (std::filesystem::is_directory(args[0], error)) {
      std::fprintf(stderr, "tavix-upgrade-demo: %s is a directory; give a simulation profile (a .json file)\n",
                   args[0].c_str());
      return 2;
    }
    const tavix::SimProfileLoad load = tavix::LoadSimProfile(args[0]);
    if (!load.profile) {
      std::fprintf(stderr, "tavix-upgrade-demo: %s: %s\n", args[0].c_str(), load.error.c_str());
      return 2;
    }
    profile = *load.profile;
  }
  if (!tavix::QtPlatformNamed(all) && !tavix::DesktopReachable()) {
    tavix::SayDesktopNeeded("tavix-upgrade-demo");
    return 1;
  }
  const auto trace = traceFile.empty() ? nullptr
                                       : tavix::OpenTraceFile(QStringLiteral("tavix-upgrade-demo"),
                                                                 QString::fromLocal8Bit(traceFile.c_str()));
  if (!traceFile.empty() && !trace) return 2;
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavix.FirmwareUpgrade"));
  const tavix::UserLanguage language;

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
  app.EngineSession().SetWaitScale(profile.waitScale);
  if (trace) app.EngineSession().trace.SetSink(trace->Sink());
  app.UseCatalog(language.Texts());
  QTimer::singleShot(kArrivalDelayMs, [&] {
    if (!sim) return;
    for (std::size_t unit = 0; unit < sim->UnitCount(); ++unit) sim->Replug(unit);
  });
  app.InitInstance();
  return 0;
}
