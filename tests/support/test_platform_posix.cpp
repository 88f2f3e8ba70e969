// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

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

std::optional<int> RerunAsNobody(const std::string& gtestFilter) {
  if (geteuid() != 0) return std::nullopt;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  const std::string filter = "--gtest_filter=" + gtestFilter;
  // Opened while still root: nobody may lack the right to search the
  // directories on the program's path, but may run the file itself.
  const int program = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (program < 0) return -1;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    // Groups first: once the user id is nobody's, they can no longer change.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || geteuid() == 0) _exit(125);
    char name[] = "tavix-test-as-nobody";
    char* argv[] = {name, const_cast<char*>(filter.c_str()), nullptr};
    fexecve(program, argv, environ);
    _exit(127);
  }
  close(program);
  if (child < 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The kernel's process tree takes no new directories, whoever asks.
std::filesystem::path UnusableScratchParent(const std::filesystem::path&) { return "/proc"; }

void SetScratchParent(const std::filesystem::path& directory) { setenv("XDG_RUNTIME_DIR", directory.c_str(), 1); }

bool HotplugSignalled(SimBackend& backend) {
  pollfd fd{backend.HotplugFd(), POLLIN, 0};
  return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN);
}

}  // namespace tavix::testing
