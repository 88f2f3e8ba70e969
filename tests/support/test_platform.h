// SPDX-License-Identifier: MIT
#pragma once
// What tests do differently on Linux and Windows, one implementation per
// platform (test_platform_posix.cpp, test_platform_windows.cpp).
#include <filesystem>
#include <optional>
#include <string>

namespace tavix {
class SimBackend;
}

namespace tavix::testing {

// Processor time the calling thread has used, in seconds.
double ThreadCpuSeconds();

// How many threads the process has now.
int ThreadCount();

// Puts a FIFO at `path`; false where the platform has none.
bool MakeFifo(const std::filesystem::path& path);

// Whether taking the write bits off a directory keeps this user from
// creating files in it (not for root, not on Windows).
bool DirectoryPermissionsBindThisUser();

// For a check that root's rights would void, run as root: runs this test
// program again as the unprivileged user "nobody", limited to the tests
// `gtestFilter` names, its output joining this one's. Returns the new
// process's exit status (0: those tests passed there; another number when
// they failed or the process could not be made), or nothing where no such
// run is made: when this process is not root, and on Windows.
std::optional<int> RerunAsNobody(const std::string& gtestFilter);

// Makes `directory` the place where upgrade runs create their private
// scratch directories ($XDG_RUNTIME_DIR; on Windows the temporary folder).
void SetScratchParent(const std::filesystem::path& directory);

// A scratch parent where no upgrade run can make its scratch directory, for
// root as much as for a user; `work` is the test's own directory.
std::filesystem::path UnusableScratchParent(const std::filesystem::path& work);

// Whether the simulated backend's hotplug wake-up is raised now.
bool HotplugSignalled(SimBackend& backend);

}  // namespace tavix::testing
