// SPDX-License-Identifier: MIT
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/sim_backend.h"
#include "test_platform.h"

namespace tavix::testing {

double ThreadCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Linux lists every thread of the process under /proc/self/task.
int ThreadCount() {
  int threads = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++threads;
  }
  return threads;
}

bool MakeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool DirectoryPermissionsBindThisUser() { return geteuid() != 0; }

// The kernel's process tree takes no new directories, whoever asks.
std::filesystem::path UnusableScratchParent(const std::filesystem::path&) { return "/proc"; }

void SetScratchParent(const std::filesystem::path& directory) { setenv("XDG_RUNTIME_DIR", directory.c_str(), 1); }

bool HotplugSignalled(SimBackend& backend) {
  pollfd fd{backend.HotplugFd(), POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

}  // namespace tavix::testing
