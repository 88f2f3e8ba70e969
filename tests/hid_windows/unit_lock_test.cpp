// SPDX-License-Identifier: MIT
#include "channel/windows/unit_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "channel/windows/interface_path.h"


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

// Whatever another program left under the unit's global name, the unit is
// in use: no lock is taken under any other name.
TEST(UnitLock, AnyNameThatCannotBeMadeAfreshMeansInUse) {
  struct Case {
    const char* what;
    std::function<HANDLE(const std::wstring& name)> occupy;
  };
  const Case cases[] = {
      // Owned by another account: the owner's implicit rights do not let
      // this program in, and neither does the DACL.
      {"a mutex of another account that only it may open",
       [](const std::wstring& name) {
         PSECURITY_DESCRIPTOR descriptor = nullptr;
         if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GA;;;SY)", SDDL_REVISION_1,
                                                                   &descriptor, nullptr))
           return HANDLE{};
         SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
         const HANDLE mutex = CreateMutexW(&attributes, FALSE, name.c_str());
         LocalFree(descriptor);
         return mutex;
       }},
      {"another kind of object", [](const std::wstring& name) { return CreateEventW(nullptr, FALSE, FALSE, name.c_str()); }},
  };
  for (const Case& c : cases) {
    const std::string path = PathOfThisTest() + "-" + std::to_string(&c - cases);
    const HANDLE other = c.occupy(L"Global\\" + UnitLockName(path));
    ASSERT_NE(other, nullptr) << c.what;
    EXPECT_FALSE(UnitLock::Take(path)) << c.what;
    CloseHandle(other);
    EXPECT_TRUE(UnitLock::Take(path)) << c.what;
  }
}

// The lock's mutex lets every user and integrity level meet it: everyone
// may wait on it and read its security, and its mandatory label is the
// lowest.
TEST(UnitLock, EveryUserAndIntegrityLevelMayOpenTheLock) {
  const std::string path = PathOfThisTest();
  auto lock = UnitLock::Take(path);
  ASSERT_TRUE(lock);
  const HANDLE seen = OpenMutexW(READ_CONTROL | SYNCHRONIZE, FALSE, (L"Global\\" + UnitLockName(path)).c_str());
  ASSERT_NE(seen, nullptr) << GetLastError();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(seen, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &descriptor);
  CloseHandle(seen);
  ASSERT_EQ(read, static_cast<DWORD>(ERROR_SUCCESS));
  LPWSTR text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl = text;
  LocalFree(text);
  LocalFree(descriptor);
  std::string shown(sddl.begin(), sddl.end());
  EXPECT_NE(sddl.find(L"(A;;0x120001;;;WD)"), std::wstring::npos) << shown;
  // A system that keeps mandatory labels on objects keeps the lowest one
  // here (Wine keeps none).
  EXPECT_TRUE(sddl.find(L"S:") == std::wstring::npos || sddl.find(L"(ML;;NW;;;LW)") != std::wstring::npos) << shown;
}

}  // namespace
}  // namespace tavix::testing
