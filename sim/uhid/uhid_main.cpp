// SPDX-License-Identifier: MIT
// tavix-upgrade-sim: plays the units of a simulation profile on the kernel's
// HID bus through /dev/uhid, so that the utility finds and upgrades them
// through hidraw as it would real hardware. Runs until SIGTERM or SIGINT;
// then, with --received, writes the images the first unit rebuilt, and
// unplugs every unit.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "sim/sim_profile.h"
#include "sim/uhid/uhid_simulation.h"

int main(int argc, char** argv) {
  CLI::App app{"Simulated Tavix units on the kernel's HID bus (needs /dev/uhid)"};
  bool uhid = false;
  std::string profilePath;
  long replugAfterMs = -1;
  std::string receivedDir;
  app.add_flag("--uhid", uhid, "Create the units as uhid devices")->required();
  app.add_option("profile", profilePath, "Simulation profile (JSON); one ready unit without it")
      ->check(CLI::ExistingFile);
  app.add_option("--replug-after", replugAfterMs,
                 "Milliseconds after which a unit that vanished at a block comes back (default: never)");
  app.add_option("--received", receivedDir,
                 "On exit, write the images the first unit received as mother.bin and slave.bin in DIR")
      ->option_text("DIR");
  CLI11_PARSE(app, argc, argv);

  tavix::SimProfile profile;
  if (!profilePath.empty()) {
    tavix::SimProfileLoad load = tavix::LoadSimProfile(profilePath);
    if (!load.profile) {
      std::fprintf(stderr, "tavix-upgrade-sim: %s: %s\n", profilePath.c_str(), load.error.c_str());
      return 2;
    }
    profile = std::move(*load.profile);
  }

  // Signals arrive through a descriptor the serving loop watches, so the
  // units are destroyed in order rather than torn down mid-report.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int stopFd = signalfd(-1, &stopSignals, SFD_CLOEXEC);

  tavix::UhidSimulation simulation(std::move(profile), std::chrono::milliseconds(replugAfterMs));
  std::string why;
  if (!simulation.Start(&why)) {
    std::fprintf(stderr, "tavix-upgrade-sim: %s\n", why.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  simulation.Serve(stopFd);
  close(stopFd);
  if (!receivedDir.empty() && !simulation.WriteReceivedImages(receivedDir, 0, &why)) {
    std::fprintf(stderr, "tavix-upgrade-sim: cannot write the received images: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
