// SPDX-License-Identifier: MIT
#include "channel/windows/unit_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "channel/windows/interface_path.h"
#include <algorithm>
#include <cctype>


namespace tavix::testing {
namespace {

// A unit path of this test's own. The lock's name follows from the path and
// lives in the global namespace, which every test program running side by
// side in the one Wine prefix shares.
std::string PathOfThisTest() {
  return std::string(R"(\\?\hid#vid_0483&pid_a1d3#test-)") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string InCapitals(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// True when a program could create the unit's mutex afresh, that is, no
// program holds the unit.
bool NameIsFree(const std::string& path) {
  const HANDLE probe = CreateMutexW(nullptr, FALSE, (L"Global\\" + UnitLockName(path)).c_str());
  const bool fresh = probe != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
  if (probe) CloseHandle(probe);
  return fresh;
}

TEST(UnitLock, HeldWhileOpenAndSharedWithinTheProgram) {
  const std::string path = PathOfThisTest();
  ASSERT_TRUE(NameIsFree(path));
  auto first = UnitLock::Take(path);
  ASSERT_TRUE(first);
  EXPECT_FALSE(NameIsFree(path));
  // A scan reopens the same unit before the old device is released.
  auto again = UnitLock::Take(path);
  ASSERT_TRUE(again);
  first.reset();
  EXPECT_FALSE(NameIsFree(path));
  again.reset();
  EXPECT_TRUE(NameIsFree(path));
}

TEST(UnitLock, AnotherProgramsHoldIsRespected) {
  const std::string path = PathOfThisTest();
  // Another program has the unit open: its mutex exists.
  const HANDLE other = CreateMutexW(nullptr, FALSE, (L"Global\\" + UnitLockName(path)).c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(UnitLock::Take(path));
  // The same unit spelled in capitals is the same unit.
  EXPECT_FALSE(UnitLock::Take(InCapitals(path)));
  // Other units stay free.
  EXPECT_TRUE(UnitLock::Take(path + "-other"));
  CloseHandle(other);
  EXPECT_TRUE(UnitLock::Take(path));
}

}  // namespace
}  // namespace tavix::testing
