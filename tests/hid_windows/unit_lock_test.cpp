// SPDX-License-Identifier: MIT
#include "channel/windows/unit_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "channel/windows/interface_path.h"

namespace tavix::testing {
namespace {

const std::string kPath = R"(\\?\hid#vid_0483&pid_a1d3#test-unit-lock)";

// True when a program could create the unit's mutex afresh, that is, no
// program holds the unit.
bool NameIsFree(const std::string& path) {
  const HANDLE probe = CreateMutexW(nullptr, FALSE, (L"Global\\" + UnitLockName(path)).c_str());
  const bool fresh = probe != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (probe) CloseHandle(probe);
  return fresh;
}

TEST(UnitLock, HeldWhileOpenAndSharedWithinTheProgram) {
  ASSERT_TRUE(NameIsFree(kPath));
  auto first = UnitLock::Take(kPath);
  ASSERT_TRUE(first);
  EXPECT_FALSE(NameIsFree(kPath));
  // A scan reopens the same unit before the old device is released.
  auto again = UnitLock::Take(kPath);
  ASSERT_TRUE(again);
  first.reset();
  EXPECT_FALSE(NameIsFree(kPath));
  again.reset();
  EXPECT_TRUE(NameIsFree(kPath));
}

TEST(UnitLock, AnotherProgramsHoldIsRespected) {
  // Another program has the unit open: its mutex exists.
  const HANDLE other = CreateMutexW(nullptr, FALSE, (L"Global\\" + UnitLockName(kPath)).c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(UnitLock::Take(kPath));
  // The same unit spelled in capitals is the same unit.
  EXPECT_FALSE(UnitLock::Take(R"(\\?\HID#VID_0483&PID_A1D3#TEST-UNIT-LOCK)"));
  // Other units stay free.
  EXPECT_TRUE(UnitLock::Take(kPath + "-other"));
  CloseHandle(other);
  EXPECT_TRUE(UnitLock::Take(kPath));
}

}  // namespace
}  // namespace tavix::testing
