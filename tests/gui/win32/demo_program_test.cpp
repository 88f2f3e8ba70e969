// SPDX-License-Identifier: MIT
// The demonstration program started as a user starts it, beside the
// utility: its window says it is a demonstration, a second start of it
// opens no second window, and the utility still starts while it runs (each
// program guards only against a second copy of itself).
//   win32_demo_program_test DEMO.exe UTILITY.exe   (paths of this machine)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::wstring kUtilityCaption = L"Tavix Firmware Upgrade Utility vB0.00.00.02r00";
const std::wstring kDemoCaption = L"Demonstration (simulated unit) - Tavix Firmware Upgrade Utility";
constexpr auto kSlow = 60s;

std::wstring demoPath, utilityPath;

// Under Wine the machine's root is drive Z:.
std::wstring WindowsPath(const char* path) {
  std::wstring converted = L"Z:";
  for (const char* c = path; *c; ++c) converted += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return converted;
}

int WindowsCaptioned(const std::wstring& caption) {
  struct Search {
    const std::wstring& caption;
    int count = 0;
  } search{caption};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto& found = *reinterpret_cast<Search*>(context);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (IsWindowVisible(window) && found.caption == text) ++found.count;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.count;
}

bool WaitForWindow(const std::wstring& caption) {
  for (auto end = std::chrono::steady_clock::now() + kSlow; std::chrono::steady_clock::now() < end;) {
    if (WindowsCaptioned(caption) > 0) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// The programs this test started, ended with it.
class Started {
 public:
  ~Started() {
    for (HANDLE process : processes_) {
      TerminateProcess(process, 0);
      WaitForSingleObject(process, 10000);
      CloseHandle(process);
    }
  }
  HANDLE Start(const std::wstring& program) {
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
      return nullptr;
    CloseHandle(started.hThread);
    processes_.push_back(started.hProcess);
    return started.hProcess;
  }

 private:
  std::vector<HANDLE> processes_;
};

TEST(DemoProgram, SaysItIsADemonstrationAndKeepsItsOwnInstanceGuard) {
  Started programs;
  ASSERT_NE(programs.Start(demoPath), nullptr) << "cannot start the demo";
  ASSERT_TRUE(WaitForWindow(kDemoCaption)) << "no window captioned as a demonstration";
  EXPECT_EQ(WindowsCaptioned(kUtilityCaption), 0) << "the demo is captioned as the utility";

  // A second copy of the demo finds the first one's guard and ends at once.
  HANDLE second = programs.Start(demoPath);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(WaitForSingleObject(second, 60000), WAIT_OBJECT_0) << "the second demo did not end";
  DWORD status = 1;
  GetExitCodeProcess(second, &status);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(WindowsCaptioned(kDemoCaption), 1);

  // The utility is not kept from starting by the demo's guard.
  ASSERT_NE(programs.Start(utilityPath), nullptr) << "cannot start the utility";
  EXPECT_TRUE(WaitForWindow(kUtilityCaption)) << "the utility did not open its window beside the demo";
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: win32_demo_program_test DEMO.exe UTILITY.exe\n");
    return 2;
  }
  demoPath = WindowsPath(argv[1]);
  utilityPath = WindowsPath(argv[2]);
  return RUN_ALL_TESTS();
}
