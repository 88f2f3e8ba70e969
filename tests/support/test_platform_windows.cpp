// SPDX-License-Identifier: MIT
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "sim/sim_backend.h"
#include "test_platform.h"

namespace tavix::testing {

double ThreadCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;  // 100-ns ticks
}

int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
  CloseHandle(snapshot);
  return threads;
}

bool MakeFifo(const std::filesystem::path&) { return false; }

// Windows keeps write access in access lists; the permission bits only set
// the read-only attribute, which a directory ignores.
bool DirectoryPermissionsBindThisUser() { return false; }

std::optional<int> RerunAsNobody(const std::string&) { return std::nullopt; }

void SetScratchParent(const std::filesystem::path& directory) {
  _wputenv_s(L"TMP", directory.c_str());
  _wputenv_s(L"TEMP", directory.c_str());
}

// The temporary folder must exist: one that does not gives no scratch
// directory.
std::filesystem::path UnusableScratchParent(const std::filesystem::path& work) { return work / "missing"; }

bool HotplugSignalled(SimBackend& backend) {
  return WaitForSingleObject(static_cast<HANDLE>(backend.HotplugWaitHandle()), 0) == WAIT_OBJECT_0;
}

}  // namespace tavix::testing
