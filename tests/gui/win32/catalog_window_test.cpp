// SPDX-License-Identifier: MIT
// The native dialog in each shipped catalog's language: the template's
// labels and buttons are the catalog's, each shown whole (the controls grow
// where a text is longer than the template allows), the buttons' access keys
// differ. The dialog runs on the main thread; a second thread reads it
// through the window system and closes it. The catalog's name is the test's
// parameter (tests/gui/win32/CMakeLists.txt), "en" the English one.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "channel/hid_backend.h"
#include "gui/win32/condrel_dlg.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/template_texts.h"
#include "gui/win32/wide_text.h"
#include "ports/mo_catalog.h"
#include "ports/utf8_path.h"
#include "session/session.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"

using namespace tavix;
using namespace std::chrono_literals;

namespace {

const wchar_t* kCaption = L"Tavix Firmware Upgrade Utility vB0.00.00.02r00";

std::unique_ptr<Catalog> CatalogNamed(const std::string& language) {
  if (language == "en") return std::make_unique<Catalog>();
  std::ifstream in(PathFromUtf8(std::string(TAVIX_LOCALE_BUILD_DIR) + "/" + language + "/LC_MESSAGES/tavix-upgrade.mo"),
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<MoCatalog> catalog = MoCatalog::Parse(bytes);
  if (!catalog) return nullptr;
  return std::make_unique<MoCatalog>(std::move(*catalog));
}

// The access key of a button's text: the letter after a lone ampersand.
wchar_t AccessKey(const std::wstring& text) {
  for (std::size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] != L'&') continue;
    if (text[at + 1] != L'&') return static_cast<wchar_t>(towlower(text[at + 1]));
    ++at;
  }
  return 0;
}

TEST(Win32CatalogWindow, TextsAreTheCatalogsShownWhole) {
  const char* language = std::getenv("TAVIX_TEST_CATALOG");
  ASSERT_NE(language, nullptr) << "run by the win32.catalog.* tests";
  const std::unique_ptr<Catalog> catalog = CatalogNamed(language);
  ASSERT_TRUE(catalog) << language;
  SimProfile profile;
  profile.units.assign(1, SimUnitProfile{});
  SimBackend sim(profile);

  std::vector<std::string> faults;
  std::wstring browse;
  int checked = 0;
  std::set<wchar_t> keys;
  std::thread hands([&] {
    HWND dialog = nullptr;
    for (auto end = std::chrono::steady_clock::now() + 60s; !dialog && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(50ms);
      dialog = FindWindowW(nullptr, kCaption);
      // The run-time controls are the last made: the window is whole.
      if (dialog && !GetDlgItem(dialog, IDC_UPGRADE_PROGRESS)) dialog = nullptr;
    }
    if (!dialog) {
      faults.push_back("no window");
      return;
    }
    std::this_thread::sleep_for(300ms);
    browse = WindowText(GetDlgItem(dialog, IDC_BROWSE_FILE));
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (!IsWindowVisible(child) || WindowText(child).empty()) continue;
      wchar_t className[16] = {};
      GetClassNameW(child, className, 16);
      if (lstrcmpiW(className, L"Static") != 0 && lstrcmpiW(className, L"Button") != 0) continue;
      ++checked;
      if (!TextFits(child)) faults.push_back("cut: " + Narrow(WindowText(child)));
    }
    for (int id : {IDC_BROWSE_FILE, IDC_UPGRADE, IDC_CANCEL_UPGRADE}) {
      const wchar_t key = AccessKey(WindowText(GetDlgItem(dialog, id)));
      if (key == 0 || !keys.insert(key).second) faults.push_back("access key of " + Narrow(WindowText(GetDlgItem(dialog, id))));
    }
    PostMessageW(dialog, WM_CLOSE, 0, 0);
  });
  {
    Session session;
    session.SetWaitScale(profile.waitScale);
    session.SetBackend(&sim);
    COndrelDlg::Options options;
    options.applicationName = L"tavix-upgrade";
    options.catalog = catalog.get();
    COndrelDlg dialog(session, std::move(options));
    dialog.DoModal();
  }
  hands.join();
  EXPECT_EQ(Narrow(browse), catalog->Translate("&Browse File"));
  EXPECT_GE(checked, 12);
  for (const std::string& fault : faults) ADD_FAILURE() << language << ": " << fault;
}

}  // namespace
