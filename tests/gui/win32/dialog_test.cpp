// SPDX-License-Identifier: MIT
// The native dialog on the simulated unit, created in this process and
// driven through window messages from a second thread, as a user's keys and
// clicks would arrive: an upgrade started by Enter, Cancel during the
// transfer, two units (the warning box closed by the test), and a file
// chosen through the open-file path. The dialog runs its modal loop on the
// main thread; the driver reads texts, states and the focus back. What must
// happen at a given point of a transfer is done on the UI thread itself,
// from a hook on the messages the dialog's controls receive.
//
// The engine's state is process-wide: CTest runs every test in a process of
// its own.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "channel/hid_backend.h"
#include "channel/report_channel.h"
#include "gui/win32/condrel_app.h"
#include "gui/win32/condrel_dlg.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/wide_text.h"
#include "ports/utf8_path.h"
#include "ports/window_ops.h"
#include "session/session.h"
#include "sim/firmware_builder.h"
#include "sim/sim_backend.h"
#include "sim/sim_profile.h"
#include "test_directory.h"

using namespace tavix;
using namespace std::chrono_literals;

namespace {

const std::wstring kCaption = L"Tavix Firmware Upgrade Utility vB0.00.00.02r00";
const std::wstring kAcceptedPrompt = L"Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
const std::wstring kSuccessSentence =
    L"Device \"SN000123\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".";
const std::wstring kFailureSentence =
    L"Device \"SN000123\" failed to upgrade from version \"01.02.03\" to \"01.02.04\".";
const std::wstring kDiscontinued = L"Upgrade discontinued. Please re-connect the device in upgrade mode";
const char* kSampleName = "Tavix Target Software 01.02.04.bin";

// Mother image of 20 blocks and slave image of 10: 31 blocks in all.
constexpr std::uint32_t kTotalBlocks = 31;
constexpr auto kSlow = 60s;

SimProfile Profile(std::size_t units, SimTiming timing = SimTiming::None) {
  SimProfile profile;
  profile.units.assign(units, SimUnitProfile{});
  for (SimUnitProfile& unit : profile.units) unit.timing = timing;
  profile.waitScale = 0.25;
  return profile;
}

std::vector<std::uint8_t> Firmware(const char* version) {
  FirmwareFileRecipe recipe;
  recipe.image(ImageName::M1).claimedSize = 20 * 1008;
  recipe.image(ImageName::S1).claimedSize = 10 * 1008;
  recipe.image(ImageName::M2).claimedSize = 3 * 1008;
  recipe.image(ImageName::S2).claimedSize = 2 * 1008;
  recipe.version1 = FixedField(version);
  recipe.version2 = FixedField(version);
  return BuildFirmwareFile(recipe);
}

// The simulated bus and a scratch working directory holding one
// "*Target Software*.bin".
struct Rig {
  std::filesystem::path work;
  std::unique_ptr<SimBackend> sim;
  double waitScale = 1.0;

  explicit Rig(const SimProfile& profile) {
    work = tavix::testing::MakeTestDirectory("tavix-dialog-test");
    EXPECT_TRUE(WriteFileBytes((work / kSampleName).string(), Firmware("01.02.04")));
    std::filesystem::current_path(work);
    waitScale = profile.waitScale;
    sim = std::make_unique<SimBackend>(profile);
  }

  ~Rig() {
    std::error_code error;
    std::filesystem::current_path(work.parent_path(), error);
    std::filesystem::remove_all(work, error);
  }

  std::uint32_t BlocksReceived() const {
    std::uint32_t blocks = 0;
    sim->InspectUnit(0, [&](const SimulatedUnit& unit) { blocks = unit.BlocksReceived(); });
    return blocks;
  }
};

// The test's hands and eyes on the dialog, from the driver thread. Every
// read goes through the window system (a message to the UI thread).
class Driver {
 public:
  explicit Driver(DWORD uiThread) : uiThread_(uiThread) {}

  // Waits until `condition` holds; false after `limit`.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kSlow) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The main window, once it shows.
  bool WaitForDialog() {
    return WaitUntil([&] {
      dialog_ = FindWindowW(nullptr, kCaption.c_str());
      return dialog_ && IsWindowVisible(dialog_);
    });
  }

  HWND Dialog() const { return dialog_; }
  HWND Item(int id) const { return GetDlgItem(dialog_, id); }
  // MessageEdit and PercentEdit share an id: MessageEdit is the multi-line one.
  HWND RunTimeEdit(bool multiLine) const {
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (GetDlgCtrlID(child) != IDC_MESSAGE_EDIT) continue;
      if (((GetWindowLongPtrW(child, GWL_STYLE) & ES_MULTILINE) != 0) == multiLine) return child;
    }
    return nullptr;
  }
  HWND MessageEdit() const { return RunTimeEdit(true); }
  HWND PercentEdit() const { return RunTimeEdit(false); }
  HWND PathEdit() const { return Item(IDC_PATH_EDIT); }

  static std::wstring Text(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
  }
  std::wstring ItemText(int id) const { return Text(Item(id)); }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }

  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(uiThread_, &info) ? info.hwndFocus : nullptr;
  }

  int ProgressPos() const { return static_cast<int>(SendMessageW(Item(IDC_UPGRADE_PROGRESS), PBM_GETPOS, 0, 0)); }

  // A key as the keyboard delivers it: to the focused control.
  void PressKey(WPARAM key) const {
    const HWND target = Focus() ? Focus() : dialog_;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  }
  void Click(int id) const {
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
  }
  void FocusOn(HWND control) const {
    PostMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
  }
  void CloseWindow() const { PostMessageW(dialog_, WM_CLOSE, 0, 0); }
  // The close during a run asks first: answers the box with `button`
  // (IDYES, IDNO) once it shows; false when none showed.
  bool AnswerStopQuestion(int button, std::wstring* text = nullptr) const {
    HWND box = nullptr;
    if (!WaitUntil([&] { return (box = FindMessageBox()) != nullptr; }, std::chrono::seconds(5))) return false;
    if (text) {
      // The box's text is its static control's (id 0xFFFF).
      *text = Text(GetDlgItem(box, 0xFFFF));
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return true;
  }

  // A message box of the UI thread other than the main window.
  HWND FindMessageBox() const {
    struct Search {
      HWND main;
      HWND found = nullptr;
    } search{dialog_};
    EnumThreadWindows(
        uiThread_,
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          wchar_t className[32] = {};
          GetClassNameW(window, className, 32);
          if (window != s->main && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window) &&
              Text(window) != kCaption) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

 private:
  DWORD uiThread_;
  HWND dialog_ = nullptr;
};

// Runs the dialog on this thread until it closes, with `script` acting on a
// driver thread. The script must leave the window closed (or closing).
// `threads` makes the session's report threads (the default when none).
void RunDialog(Rig& rig, COndrelDlg::Options options, const std::function<void(Driver&)>& script,
               ThreadStarter threads = nullptr) {
  Driver driver(GetCurrentThreadId());
  std::thread hands([&] {
    script(driver);
    // Whatever the script saw, the window goes, also from inside a run.
    if (driver.Dialog()) {
      driver.CloseWindow();
      if (driver.WaitUntil([&] { return !IsWindow(driver.Dialog()) || driver.FindMessageBox(); }))
        if (IsWindow(driver.Dialog()) && driver.FindMessageBox()) driver.AnswerStopQuestion(IDYES);
    }
  });
  {
    Session session;
    session.SetBackend(rig.sim.get());
    session.SetWaitScale(rig.waitScale);
    session.channel.SetThreadStarter(threads);
    COndrelDlg dialog(session, std::move(options));
    dialog.DoModal();
  }
  hands.join();
}

COndrelDlg::Options DemoOptions() {
  COndrelDlg::Options options;
  options.applicationName = ApplicationName();
  return options;
}

bool Ready(Driver& d) {
  return d.WaitForDialog() && d.WaitUntil([&] {
    return Driver::Text(d.MessageEdit()) == kAcceptedPrompt && d.Enabled(IDC_UPGRADE);
  });
}

// Enter starts the upgrade both ways: on the focused "&Upgrade" button it
// presses the button; in a box it is the dialog's OK command.
class UpgradeByEnter : public ::testing::TestWithParam<bool> {};

TEST_P(UpgradeByEnter, CompletesAndReportsTheResult) {
  const bool fromBox = GetParam();
  Rig rig(Profile(1));
  bool ready = false, focusMoved = true, finished = false, cancelDisabled = false;
  std::wstring lastStatus;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    ready = Ready(d);
    if (!ready) return;
    if (fromBox) {
      d.FocusOn(d.Item(IDC_DEVICE_STATUS));
      focusMoved = d.WaitUntil([&] { return d.Focus() == d.Item(IDC_DEVICE_STATUS); });
    }
    d.PressKey(VK_RETURN);
    finished = d.WaitUntil([&] { return d.ItemText(IDC_LAST_STATUS) == kSuccessSentence; });
    lastStatus = d.ItemText(IDC_LAST_STATUS);
    cancelDisabled = !d.Enabled(IDC_CANCEL_UPGRADE);
  });
  ASSERT_TRUE(ready);
  EXPECT_TRUE(focusMoved);
  EXPECT_TRUE(finished) << Narrow(lastStatus);
  EXPECT_TRUE(cancelDisabled);
  EXPECT_EQ(rig.BlocksReceived(), kTotalBlocks);
}

INSTANTIATE_TEST_SUITE_P(Win32Dialog, UpgradeByEnter, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InABox" : "OnTheUpgradeButton"; });

// What screen readers are told: the value-change events of the dialog's
// boxes, with the text each box held when the event was raised, in order.
// In context: the hook runs inside the UI thread's call that raises it.
std::vector<std::wstring> toldTexts;

void CALLBACK RecordValueChange(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG, DWORD, DWORD) {
  if (object == OBJID_CLIENT && window) toldTexts.push_back(Driver::Text(window));
}

TEST(Win32Dialog, ScreenReadersAreToldOfEachMessageStateAndTheResult) {
  Rig rig(Profile(1));
  const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, GetModuleHandleW(nullptr),
                                             RecordValueChange, GetCurrentProcessId(), 0, WINEVENT_INCONTEXT);
  ASSERT_NE(hook, nullptr);
  bool finished = false;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!Ready(d)) return;
    d.PressKey(VK_RETURN);
    finished = d.WaitUntil([&] { return d.ItemText(IDC_LAST_STATUS) == kSuccessSentence; });
  });
  UnhookWinEvent(hook);
  ASSERT_TRUE(finished);

  const std::vector<std::wstring> expected = {
      L"Tavix is connected",
      L"Do you want to upgrade the device?  Browse a file for upgrade",
      kAcceptedPrompt,
      L"Upgrading device firmware... ( Please do not unplug the cable )",
      L"Device upgrade has been completed.",
      kSuccessSentence,
  };
  auto next = toldTexts.begin();
  for (const std::wstring& text : expected) {
    next = std::find(next, toldTexts.end(), text);
    EXPECT_NE(next, toldTexts.end()) << "not told, or out of order: " << Narrow(text);
    if (next == toldTexts.end()) break;
  }
  // The identification boxes are read when the user goes to them.
  EXPECT_EQ(std::count(toldTexts.begin(), toldTexts.end(), L"SN000123"), 0);
}

// Clicks Cancel once, on the UI thread, when the progress bar is first moved
// to kCancelAt or beyond while Cancel is enabled: the click waits in the
// queue for the transfer's next pump, however fast or slow the unit and the
// machine are.
constexpr int kCancelAt = 3;
int cancelClickedAt = -1;

LRESULT CALLBACK ClickCancelMidway(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && cancelClickedAt < 0 && sent->message == PBM_SETPOS &&
      GetDlgCtrlID(sent->hwnd) == IDC_UPGRADE_PROGRESS && static_cast<int>(sent->wParam) >= kCancelAt) {
    const HWND dialog = GetParent(sent->hwnd);
    const HWND cancel = GetDlgItem(dialog, IDC_CANCEL_UPGRADE);
    if (IsWindowEnabled(cancel)) {
      cancelClickedAt = static_cast<int>(sent->wParam);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL_UPGRADE, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Esc during a transfer asks first; the box's default (No) keeps the
// upgrade going to its end, Yes stops it and closes the window.
class EscapeDuringTransfer : public ::testing::TestWithParam<bool> {};

TEST_P(EscapeDuringTransfer, AsksFirst) {
  const bool stop = GetParam();
  // The unit holds its answer to block 10 for 3 s: the run is still going
  // when the user has answered.
  SimProfile profile = Profile(1, SimTiming::UsbFullSpeed);
  profile.units[0].blocks = {BlockFaultRule{10, BlockFault::Ack, std::chrono::milliseconds(3000)}};
  profile.waitScale = 1.0;  // a block wait of 10 s outlasts the hold
  Rig rig(profile);
  bool ready = false, asked = false, closed = false;
  std::wstring question, lastStatus;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!(ready = Ready(d))) return;
    d.PressKey(VK_RETURN);
    if (!d.WaitUntil([&] { return d.ProgressPos() >= 5; })) return;
    d.PressKey(VK_ESCAPE);
    asked = d.AnswerStopQuestion(stop ? IDYES : IDNO, &question);
    if (stop) {
      closed = d.WaitUntil([&] { return !IsWindow(d.Dialog()); });
      return;
    }
    d.WaitUntil([&] { return !d.ItemText(IDC_LAST_STATUS).empty() && d.ItemText(IDC_LAST_STATUS)[0] == L'D'; });
    lastStatus = d.ItemText(IDC_LAST_STATUS);
  });
  ASSERT_TRUE(ready);
  ASSERT_TRUE(asked);
  EXPECT_EQ(question, L"An upgrade is running. Stop it and close the window?");
  if (stop) {
    EXPECT_TRUE(closed);
    EXPECT_LT(rig.BlocksReceived(), kTotalBlocks);
  } else {
    EXPECT_EQ(lastStatus, kSuccessSentence);
    EXPECT_EQ(rig.BlocksReceived(), kTotalBlocks);
  }
}

INSTANTIATE_TEST_SUITE_P(Win32Dialog, EscapeDuringTransfer, ::testing::Bool());

TEST(Win32Dialog, CancelDuringTheTransferStopsIt) {
  Rig rig(Profile(1, SimTiming::UsbFullSpeed));
  const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, ClickCancelMidway, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  bool ready = false, stopped = false;
  std::wstring message;
  bool pathEnabled = false, browseEnabled = true, upgradeEnabled = true, cancelEnabled = true;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    ready = Ready(d);
    if (!ready) return;
    d.PressKey(VK_RETURN);
    stopped = d.WaitUntil([&] { return d.ItemText(IDC_LAST_STATUS) == kFailureSentence; });
    message = Driver::Text(d.MessageEdit());
    pathEnabled = IsWindowEnabled(d.PathEdit()) != FALSE;
    browseEnabled = d.Enabled(IDC_BROWSE_FILE);
    upgradeEnabled = d.Enabled(IDC_UPGRADE);
    cancelEnabled = d.Enabled(IDC_CANCEL_UPGRADE);
  });
  UnhookWindowsHookEx(hook);
  ASSERT_TRUE(ready);
  ASSERT_GE(cancelClickedAt, kCancelAt) << "the transfer never moved the progress bar with Cancel enabled";
  EXPECT_TRUE(stopped);
  EXPECT_EQ(message, kDiscontinued);
  EXPECT_TRUE(pathEnabled);
  EXPECT_FALSE(browseEnabled);
  EXPECT_FALSE(upgradeEnabled);
  EXPECT_FALSE(cancelEnabled);
  EXPECT_LT(rig.BlocksReceived(), kTotalBlocks);
}

// A keyboard user during a run started from the "&Upgrade" button, which
// has the focus: the run disables that button. At each step of the progress
// bar with Cancel enabled, once the keys of the step before have been taken
// off the queue (a pump dispatches each message it takes, so they have been
// handled), the UI thread notes where the focus is and presses the next key
// there, as the keyboard would: Tab, Tab, then Alt+C.
struct KeyPress {
  WPARAM key;
  bool alt;
};
constexpr KeyPress kKeyboardRun[] = {{VK_TAB, false}, {VK_TAB, false}, {'C', true}};
std::vector<HWND> focusBeforeKey;
int keysQueued = 0;

LRESULT CALLBACK PressNextKey(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == PBM_SETPOS && GetDlgCtrlID(sent->hwnd) == IDC_UPGRADE_PROGRESS &&
      keysQueued == 0 && focusBeforeKey.size() < std::size(kKeyboardRun)) {
    const HWND dialog = GetParent(sent->hwnd);
    if (IsWindowEnabled(GetDlgItem(dialog, IDC_CANCEL_UPGRADE))) {
      const HWND focus = GetFocus();
      const KeyPress& press = kKeyboardRun[focusBeforeKey.size()];
      focusBeforeKey.push_back(focus);
      // Keys go to the focus; with none, to the active window.
      const HWND target = focus ? focus : dialog;
      const LPARAM altDown = press.alt ? 0x20000000 : 0;
      PostMessageW(target, press.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, press.key, 0x00000001 | altDown);
      PostMessageW(target, press.alt ? WM_SYSKEYUP : WM_KEYUP, press.key, 0xC0000001 | altDown);
      keysQueued = 2;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK CountKeysTaken(int code, WPARAM wParam, LPARAM lParam) {
  const auto* msg = reinterpret_cast<const MSG*>(lParam);
  const bool key = msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_SYSKEYDOWN ||
                   msg->message == WM_SYSKEYUP;
  if (code == HC_ACTION && wParam == PM_REMOVE && key && keysQueued > 0) --keysQueued;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(Win32Dialog, TheFocusLeavesTheDisabledUpgradeButtonAndAltCCancels) {
  // At a USB pace: the window takes each key while the session's thread
  // sends the blocks.
  Rig rig(Profile(1, SimTiming::UsbFullSpeed));
  const HHOOK press = SetWindowsHookExW(WH_CALLWNDPROC, PressNextKey, nullptr, GetCurrentThreadId());
  const HHOOK count = SetWindowsHookExW(WH_GETMESSAGE, CountKeysTaken, nullptr, GetCurrentThreadId());
  ASSERT_NE(press, nullptr);
  ASSERT_NE(count, nullptr);
  bool ready = false, onUpgrade = false, stopped = false;
  std::wstring messageText;
  HWND percent = nullptr, message = nullptr, cancel = nullptr, lastStatus = nullptr, focusAfter = nullptr;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!(ready = Ready(d))) return;
    percent = d.PercentEdit();
    message = d.MessageEdit();
    cancel = d.Item(IDC_CANCEL_UPGRADE);
    lastStatus = d.Item(IDC_LAST_STATUS);
    // The window opens on the unit's state; Tab goes along the boxes and
    // "&Browse File" to "&Upgrade".
    for (int tabs = 0; tabs < 12 && !onUpgrade; ++tabs) {
      const HWND before = d.Focus();
      d.PressKey(VK_TAB);
      d.WaitUntil([&] { return d.Focus() != before; }, 5s);
      onUpgrade = d.Focus() == d.Item(IDC_UPGRADE);
    }
    if (!onUpgrade) return;
    d.PressKey(VK_RETURN);
    stopped = d.WaitUntil([&] { return d.ItemText(IDC_LAST_STATUS) == kFailureSentence; });
    messageText = Driver::Text(d.MessageEdit());
    focusAfter = d.Focus();
  });
  UnhookWindowsHookEx(count);
  UnhookWindowsHookEx(press);
  ASSERT_TRUE(ready);
  ASSERT_TRUE(onUpgrade);
  // On the percent box, which has its tab stop for the transfer; Tab goes
  // on to the Cancel button under it, then to the Message box.
  EXPECT_EQ(focusBeforeKey, (std::vector<HWND>{percent, cancel, message}))
      << "the focus before Tab, Tab and Alt+C (percent box " << percent << ", Cancel " << cancel << ", Message "
      << message << ")";
  EXPECT_TRUE(stopped);
  EXPECT_EQ(messageText, kDiscontinued) << Narrow(messageText);
  EXPECT_EQ(focusAfter, lastStatus);
  EXPECT_LT(rig.BlocksReceived(), kTotalBlocks);
}

TEST(Win32Dialog, SeveralUnitsRaiseTheWarningBoxBeforeTheWindow) {
  Rig rig(Profile(2));
  std::wstring boxText, boxCaption;
  bool windowShownFirst = true, identified = false;
  long listed = 0;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    HWND box = nullptr;
    if (!d.WaitUntil([&] { return (box = d.FindMessageBox()) != nullptr; })) return;
    boxText = Driver::Text(GetDlgItem(box, 0xFFFF));
    boxCaption = Driver::Text(box);
    const HWND main = FindWindowW(nullptr, kCaption.c_str());
    windowShownFirst = main && IsWindowVisible(main);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    if (!d.WaitForDialog()) return;
    identified = d.WaitUntil([&] { return d.ItemText(IDC_DEVICE_STATUS) == L"Tavix is connected"; });
    listed = static_cast<long>(SendMessageW(d.Item(IDC_DEVICE_LIST), LB_GETCOUNT, 0, 0));
  });
  EXPECT_EQ(boxText.substr(0, boxText.find_last_not_of(L" \r\n") + 1), L"Multiple devices are attached");
  EXPECT_EQ(boxCaption, ApplicationName());
  EXPECT_FALSE(windowShownFirst);
  EXPECT_TRUE(identified);
  EXPECT_EQ(listed, 2);
}

// A report thread the system cannot make: the window's start-up shows the
// box with the system's code for each, then goes on to its first scan.
TEST(Win32Dialog, AThreadThatCannotBeMadeIsToldInTheBox) {
  Rig rig(Profile(1));
  const ThreadStarter noThreads = [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  };
  std::vector<std::wstring> texts;
  std::wstring message;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    for (int box = 0; box < 2; ++box) {
      HWND found = nullptr;
      if (!d.WaitUntil([&] { return (found = d.FindMessageBox()) != nullptr; })) return;
      const std::wstring text = Driver::Text(GetDlgItem(found, 0xFFFF));
      texts.push_back(text.substr(0, text.find_last_not_of(L" \r\n") + 1));
      PostMessageW(found, WM_COMMAND, IDOK, 0);
      d.WaitUntil([&] { return !IsWindow(found); });
    }
    if (!d.WaitForDialog()) return;
    // Without the threads the unit never answers: the first scan ends in
    // the identification's time-out.
    d.WaitUntil([&] { return !Driver::Text(d.MessageEdit()).empty(); });
    message = Driver::Text(d.MessageEdit());
  }, noThreads);
  EXPECT_EQ(texts, (std::vector<std::wstring>{L"Error occured when creating Read thread (11)",
                                              L"Error occured when creating Write thread (11)"}));
  EXPECT_EQ(message.rfind(L"Note: Connect the device", 0), 0u) << std::string(message.begin(), message.end());
}

// Pulling the unit out and plugging it back in reach the window through the
// backend's hotplug wake-up: the removal leaves it waiting for a unit, the
// arrival identifies the unit and checks the file again.
TEST(Win32Dialog, AUnitPulledOutAndPluggedBackIsScannedEachTime) {
  Rig rig(Profile(1));
  bool ready = false, waitingForUnit = false, upgradeDisabled = false, readyAgain = false;
  std::wstring status;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!(ready = Ready(d))) return;
    rig.sim->Unplug(0);
    waitingForUnit =
        d.WaitUntil([&] { return Driver::Text(d.MessageEdit()).rfind(L"Note: Connect the device", 0) == 0; });
    upgradeDisabled = !d.Enabled(IDC_UPGRADE);
    status = d.ItemText(IDC_DEVICE_STATUS);
    rig.sim->Replug(0);
    readyAgain = Ready(d);
  });
  ASSERT_TRUE(ready);
  EXPECT_TRUE(waitingForUnit);
  EXPECT_TRUE(upgradeDisabled);
  EXPECT_NE(status, L"Tavix is connected");
  EXPECT_TRUE(readyAgain);
}

TEST(Win32Dialog, BrowseFileTakesTheChosenFile) {
  Rig rig(Profile(1));
  const std::filesystem::path chosen = rig.work / "Elsewhere" / "Chosen.bin";
  std::filesystem::create_directories(chosen.parent_path());
  ASSERT_TRUE(WriteFileBytes(chosen.string(), Firmware("01.02.04")));

  std::optional<FileDialogRequest> asked;
  COndrelDlg::Options options = DemoOptions();
  options.chooseFile = [&](HWND, const FileDialogRequest& request) -> std::optional<std::string> {
    asked = request;
    return chosen.string();
  };
  bool ready = false, taken = false, upgradeFocused = false;
  std::wstring path;
  RunDialog(rig, std::move(options), [&](Driver& d) {
    ready = Ready(d);
    if (!ready) return;
    d.Click(IDC_BROWSE_FILE);
    taken = d.WaitUntil([&] {
      return Driver::Text(d.PathEdit()) == Widen(chosen.string()) && d.ItemText(IDC_FILE_SOFTWARE_VERSION) == L"01.02.04" &&
             d.Enabled(IDC_UPGRADE);
    });
    path = Driver::Text(d.PathEdit()) + L" | " + d.ItemText(IDC_FILE_SOFTWARE_VERSION) + L" | " +
           Driver::Text(d.MessageEdit());
    upgradeFocused = d.WaitUntil([&] { return d.Focus() == d.Item(IDC_UPGRADE); }, 5s);
  });
  ASSERT_TRUE(ready);
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Tavix Firmware files");
  EXPECT_EQ(asked->filter, "Bin Files: (*.bin)|*.bin|");
  EXPECT_TRUE(taken) << Narrow(path);
  EXPECT_TRUE(upgradeFocused);
}

// The unit refuses the file at its check: "Warning: Invalid File" stays as
// it is, and the reason follows in a paragraph of its own.
TEST(Win32Dialog, ARefusedFileIsFollowedByItsReason) {
  SimProfile profile = Profile(1);
  profile.units[0].validateVerdict = 0x00;
  Rig rig(profile);
  const std::wstring expected =
      L"Warning: Invalid File\r\n\r\nThe device checked this file and refused it. No firmware was sent to the device.";
  std::wstring shown;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!d.WaitForDialog()) return;
    d.WaitUntil([&] { return Driver::Text(d.MessageEdit()) == expected; });
    shown = Driver::Text(d.MessageEdit());
  });
  EXPECT_EQ(Narrow(shown), Narrow(expected));
}

// A path whose "ü" falls on the path box's first line break, and a unit
// whose serial number is not UTF-8 (a stray 0xE9): the box shows the path
// with the break before the "ü", the serial number shows its byte as "é",
// and Enter in the path box upgrades from that very file.
TEST(Win32Dialog, ANonAsciiPathAndUnitTextShowWholeAndEnterTakesThePath) {
  SimProfile profile = Profile(1);
  profile.units[0].serial = "SN\xE9" "00123";
  Rig rig(profile);
  // Away from the working directory, whose one firmware file the automatic
  // check takes.
  std::filesystem::create_directories(rig.work / "p");
  const std::string folder = Utf8FromPath(rig.work / "p") + "\\";
  constexpr std::size_t kBreak = 77;
  ASSERT_LT(folder.size(), kBreak - 1) << folder;
  const std::string head = folder + std::string(kBreak - 1 - folder.size(), 'x');
  const std::string tail = "\xC3\xBC Target Software.bin";  // "ü" in bytes 76 and 77
  const std::string chosen = head + tail;
  ASSERT_TRUE(WriteFileBytes(PathFromUtf8(chosen), Firmware("01.02.04")));

  COndrelDlg::Options options = DemoOptions();
  options.chooseFile = [&](HWND, const FileDialogRequest&) -> std::optional<std::string> { return chosen; };
  const std::wstring expectedBox = Widen(head) + L"\r\n" + Widen(tail);
  const std::wstring serial = L"SN\u00E900123";
  const std::wstring success =
      L"Device \"" + serial + L"\" successfully upgraded from version \"01.02.03\" to \"01.02.04\".";
  bool ready = false, taken = false, pathFocused = false, finished = false;
  std::wstring shownPath, shownSerial, lastStatus;
  RunDialog(rig, std::move(options), [&](Driver& d) {
    ready = Ready(d);
    if (!ready) return;
    d.Click(IDC_BROWSE_FILE);
    taken = d.WaitUntil([&] {
      return Driver::Text(d.PathEdit()) == expectedBox && Driver::Text(d.MessageEdit()) == kAcceptedPrompt &&
             d.Enabled(IDC_UPGRADE);
    });
    shownPath = Driver::Text(d.PathEdit());
    shownSerial = d.ItemText(IDC_DEVICE_SERIAL_NO);
    // The check ends with the focus on "&Upgrade"; Enter is pressed in the
    // path box instead.
    if (!taken || !d.WaitUntil([&] { return d.Focus() == d.Item(IDC_UPGRADE); })) return;
    d.FocusOn(d.PathEdit());
    pathFocused = d.WaitUntil([&] { return d.Focus() == d.PathEdit(); });
    if (!pathFocused) return;
    d.PressKey(VK_RETURN);
    finished = d.WaitUntil([&] {
      const std::wstring status = d.ItemText(IDC_LAST_STATUS);
      return status == success || Driver::Text(d.MessageEdit()) == L"File not found.";
    });
    lastStatus = d.ItemText(IDC_LAST_STATUS) + L" | " + Driver::Text(d.MessageEdit());
  });
  ASSERT_TRUE(ready);
  EXPECT_TRUE(taken) << Narrow(shownPath);
  EXPECT_EQ(shownSerial, serial) << Narrow(shownSerial);
  ASSERT_TRUE(pathFocused);
  EXPECT_TRUE(finished);
  EXPECT_EQ(lastStatus.substr(0, success.size()), success) << Narrow(lastStatus);
  EXPECT_EQ(rig.BlocksReceived(), kTotalBlocks);
}

// What a Windows screen reader reads of each control through its accessible
// object (AccessibleObjectFromWindow, then name, role, value and state).
struct Reading {
  HRESULT found = E_FAIL, nameResult = E_FAIL, roleResult = E_FAIL, valueResult = E_FAIL, stateResult = E_FAIL;
  std::wstring name, value;
  long role = 0, state = 0;
};

std::wstring TakeString(BSTR text) {
  std::wstring taken = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return taken;
}

Reading ReadAccessible(HWND control) {
  Reading reading;
  IAccessible* accessible = nullptr;
  reading.found = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                             reinterpret_cast<void**>(&accessible));
  if (FAILED(reading.found) || !accessible) return reading;
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  reading.nameResult = accessible->get_accName(self, &text);
  reading.name = TakeString(text);
  text = nullptr;
  reading.valueResult = accessible->get_accValue(self, &text);
  reading.value = TakeString(text);
  VARIANT answer;
  VariantInit(&answer);
  reading.roleResult = accessible->get_accRole(self, &answer);
  if (answer.vt == VT_I4) reading.role = answer.lVal;
  VariantClear(&answer);
  reading.stateResult = accessible->get_accState(self, &answer);
  if (answer.vt == VT_I4) reading.state = answer.lVal;
  VariantClear(&answer);
  accessible->Release();
  return reading;
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Whether the system applies accessibility annotations (a name given to a
// window through IAccPropServices): tried on a window of this thread.
bool AnnotationsApply() {
  const HWND probe = CreateWindowExW(0, L"Static", L"unnamed", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  IAccPropServices* services = nullptr;
  bool applied = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 reinterpret_cast<void**>(&services)))) {
    if (SUCCEEDED(services->SetHwndPropStr(probe, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_NAME,
                                           L"annotated")))
      applied = ReadAccessible(probe).name == L"annotated";
    services->Release();
  }
  DestroyWindow(probe);
  return applied;
}

// One control as a screen reader must get it. `value` is checked where
// given; `annotated` names come from the dialog's annotations, not from the
// window text or the label before the control.
struct Expected {
  std::wstring what;
  std::function<HWND(Driver&)> control;
  std::wstring name;
  long role;
  std::optional<std::wstring> value;
  bool annotated = false;
  std::optional<bool> readOnly;  // checked where given
};

TEST(Win32Dialog, ScreenReadersReadEveryControlThroughItsAccessibleObject) {
  Rig rig(Profile(1));
  // COM on the window's thread, as the program has it: the dialog's
  // annotations need it.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const bool wine = UnderWine();
  const std::wstring path = Widen((rig.work / kSampleName).string());
  auto item = [](int id) { return [id](Driver& d) { return d.Item(id); }; };
  auto label = [](const wchar_t* text) {
    return [text](Driver& d) { return FindWindowExW(d.Dialog(), nullptr, L"Static", text); };
  };
  // The tab stops in the order they are read on screen (top to bottom, left
  // to right), then the controls that are not.
  const std::vector<Expected> tabStops = {
      {L"Device Status box", item(IDC_DEVICE_STATUS), L"Device Status", ROLE_SYSTEM_TEXT, L"Tavix is connected",
       false, true},
      {L"Device Serial No box", item(IDC_DEVICE_SERIAL_NO), L"Device Serial No", ROLE_SYSTEM_TEXT, L"SN000123", false,
       true},
      {L"Device Software Version box", item(IDC_DEVICE_SOFTWARE_VERSION), L"Device Software Version",
       ROLE_SYSTEM_TEXT, L"01.02.03", false, true},
      {L"Bootloader Version box", item(IDC_BOOTLOADER_VERSION), L"Bootloader Version", ROLE_SYSTEM_TEXT,
       L"B0.00.05/00.00.07", false, true},
      {L"Upgrade Mode box", item(IDC_UPGRADE_MODE), L"Upgrade Mode", ROLE_SYSTEM_TEXT, L"Firmware Upgrade", false,
       true},
      {L"Software Version of File box", item(IDC_FILE_SOFTWARE_VERSION), L"Software Version of File",
       ROLE_SYSTEM_TEXT, L"01.02.04", false, true},
      {L"Browse File button", item(IDC_BROWSE_FILE), L"Browse File", ROLE_SYSTEM_PUSHBUTTON, std::nullopt, false,
       false},
      {L"path box", [](Driver& d) { return d.PathEdit(); }, L"Firmware file", ROLE_SYSTEM_TEXT, path, true, false},
      {L"Upgrade button", item(IDC_UPGRADE), L"Upgrade", ROLE_SYSTEM_PUSHBUTTON, std::nullopt, false, false},
      {L"Message box", [](Driver& d) { return d.MessageEdit(); }, L"Message", ROLE_SYSTEM_TEXT, kAcceptedPrompt, true,
       true},
      {L"Last Status box", item(IDC_LAST_STATUS), L"Last Status", ROLE_SYSTEM_TEXT, L"No last status.", true, true},
  };
  const std::vector<Expected> others = {
      {L"Cancel button", item(IDC_CANCEL_UPGRADE), L"Cancel", ROLE_SYSTEM_PUSHBUTTON, std::nullopt, false, false},
      {L"Last Status label", label(L"Last Status        :"), L"Last Status", ROLE_SYSTEM_STATICTEXT, std::nullopt,
       true, std::nullopt},
      {L"Message label", label(L"Message         :"), L"Message", ROLE_SYSTEM_STATICTEXT, std::nullopt, true,
       std::nullopt},
      {L"Device Serial No label", label(L"Device Serial No"), L"Device Serial No", ROLE_SYSTEM_STATICTEXT,
       std::nullopt, false, std::nullopt},
      {L"percent box", [](Driver& d) { return d.PercentEdit(); }, L"Percent complete", ROLE_SYSTEM_TEXT, L"", true,
       true},
      {L"progress bar", item(IDC_UPGRADE_PROGRESS), L"Upgrade progress", ROLE_SYSTEM_PROGRESSBAR, std::nullopt, true,
       std::nullopt},
  };

  bool ready = false, annotations = false;
  std::vector<int> selectedOnFocus;
  std::vector<HWND> order, expectedOrder;
  std::vector<Reading> readings;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ready = Ready(d);
    if (ready) {
      annotations = AnnotationsApply();
      // The tab order, as the dialog manager goes through it from the
      // first tab stop.
      const HWND first = d.Item(IDC_DEVICE_STATUS);
      HWND at = first;
      do {
        order.push_back(at);
        at = GetNextDlgTabItem(d.Dialog(), at, FALSE);
      } while (at && at != first && order.size() < 32);
      for (const Expected& e : tabStops) expectedOrder.push_back(e.control(d));
      // On a screen too small for the template (no logo then) the third
      // column is stacked under the first two: its box comes after them.
      if (!IsWindowVisible(d.Item(IDC_LOGO)))
        std::rotate(expectedOrder.begin() + 2, expectedOrder.begin() + 3, expectedOrder.begin() + 5);
      for (const std::vector<Expected>* table : {&tabStops, &others})
        for (const Expected& e : *table) readings.push_back(ReadAccessible(e.control(d)));
      // A read-only box the dialog manager focuses keeps its text
      // unselected (a selection is read out as well).
      for (int id : {IDC_DEVICE_SERIAL_NO, IDC_BOOTLOADER_VERSION}) {
        d.FocusOn(d.Item(id));
        d.WaitUntil([&] { return d.Focus() == d.Item(id); });
        DWORD start = 0, end = 0;
        SendMessageW(d.Item(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (start != end) selectedOnFocus.push_back(id);
      }
    }
    CoUninitialize();
  });
  CoUninitialize();
  ASSERT_TRUE(ready);
  EXPECT_EQ(order, expectedOrder) << "the tab order";
  EXPECT_TRUE(selectedOnFocus.empty()) << "a read-only box selected its text when focused";

  // What Wine's oleacc cannot answer is told, not failed: an answer it
  // does give must be right.
  auto unanswered = [&](const Expected& e, const char* what, HRESULT result) {
    if (!wine || (SUCCEEDED(result) && result != S_FALSE)) return false;
    std::cout << "Wine's oleacc cannot answer the " << what << " of the " << Narrow(e.what) << " (0x" << std::hex
              << static_cast<unsigned long>(result) << std::dec << ")\n";
    return true;
  };
  std::size_t i = 0;
  for (const std::vector<Expected>* table : {&tabStops, &others}) {
    for (const Expected& e : *table) {
      const Reading& r = readings[i++];
      const std::string what = Narrow(e.what);
      ASSERT_EQ(r.found, S_OK) << what;
      if (e.annotated && !annotations && wine) {
        std::cout << "Wine applies no accessibility annotations: the " << what << " is named \"" << Narrow(r.name)
                  << "\" (Windows: \"" << Narrow(e.name) << "\")\n";
      } else if (!unanswered(e, "name", r.nameResult)) {
        EXPECT_EQ(r.name, e.name) << what;
      }
      // Wine's oleacc gives the generic client role to every control
      // class but the edit box.
      if (wine && r.role == ROLE_SYSTEM_CLIENT && e.role != ROLE_SYSTEM_CLIENT) {
        std::cout << "Wine's oleacc cannot answer the role of the " << what << " (it says client)\n";
      } else if (!unanswered(e, "role", r.roleResult)) {
        EXPECT_EQ(r.role, e.role) << what;
      }
      // The path box breaks a long path into lines of its own; the value is
      // the path with those breaks.
      std::wstring value = r.value;
      if (e.what == L"path box") std::erase_if(value, [](wchar_t c) { return c == L'\r' || c == L'\n'; });
      if (e.value && !unanswered(e, "value", r.valueResult)) {
        EXPECT_EQ(value, *e.value) << what;
      }
      if (!unanswered(e, "state", r.stateResult)) {
        if (e.readOnly) {
          EXPECT_EQ((r.state & STATE_SYSTEM_READONLY) != 0, *e.readOnly) << what << " read-only state";
        }
        EXPECT_EQ((r.state & STATE_SYSTEM_UNAVAILABLE) != 0, e.what == L"Cancel button") << what << " unavailable";
      }
    }
  }
}

}  // namespace

// The control with the focus shows a 2-pixel ring in the text colour inside
// its edge, the frameless Message and Last Status boxes too; the default
// button without the focus shows none (its own frame is in the selection
// colour).
TEST(Win32Dialog, TheFocusedControlShowsAWideRing) {
  Rig rig(Profile(1));
  bool ready = false;
  std::vector<std::pair<std::string, double>> shares;
  double defaultButtonShare = 1;
  // The share of the control's 2-pixel edge in the ring's colour, as it
  // shows on screen.
  auto edgeInRing = [](HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    const COLORREF ring = GetSysColor(COLOR_WINDOWTEXT);
    int edge = 0, coloured = 0;
    for (int y = 0; y < client.bottom; ++y)
      for (int x = 0; x < client.right; ++x) {
        if (std::min<LONG>({x, y, client.right - 1 - x, client.bottom - 1 - y}) >= 2) continue;
        ++edge;
        coloured += GetPixel(dc, x, y) == ring;
      }
    ReleaseDC(control, dc);
    return edge ? double(coloured) / edge : 0.0;
  };
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!(ready = Ready(d))) return;
    const std::vector<std::pair<std::string, HWND>> stops = {
        {"Device Status", d.Item(IDC_DEVICE_STATUS)}, {"Device Serial No", d.Item(IDC_DEVICE_SERIAL_NO)},
        {"Browse File", d.Item(IDC_BROWSE_FILE)},     {"path box", d.PathEdit()},
        {"Upgrade", d.Item(IDC_UPGRADE)},             {"Message", d.MessageEdit()},
        {"Last Status", d.Item(IDC_LAST_STATUS)}};
    for (const auto& [name, control] : stops) {
      d.FocusOn(control);
      d.WaitUntil([&] { return d.Focus() == control; });
      std::this_thread::sleep_for(300ms);
      shares.emplace_back(name, edgeInRing(control));
    }
    d.FocusOn(d.Item(IDC_DEVICE_STATUS));
    d.WaitUntil([&] { return d.Focus() == d.Item(IDC_DEVICE_STATUS); });
    std::this_thread::sleep_for(300ms);
    defaultButtonShare = edgeInRing(d.Item(IDC_UPGRADE));
  });
  ASSERT_TRUE(ready);
  for (const auto& [name, share] : shares) EXPECT_GT(share, 0.95) << name;
  EXPECT_LT(defaultButtonShare, 0.05) << "the default Upgrade button without the focus looks focused";
}

// The logo lies on the dialog's own face colour (light or dark, the
// theme's): its background is transparent, not a box of its own.
TEST(Win32Dialog, TheLogoLiesOnTheDialogsFace) {
  Rig rig(Profile(1));
  bool ready = false;
  COLORREF corner = 0, centre = 0;
  RunDialog(rig, DemoOptions(), [&](Driver& d) {
    if (!(ready = Ready(d))) return;
    // As it shows on screen, once painted.
    std::this_thread::sleep_for(300ms);
    RECT place{};
    GetWindowRect(d.Item(IDC_LOGO), &place);
    MapWindowPoints(nullptr, d.Dialog(), reinterpret_cast<POINT*>(&place), 2);
    HDC dc = GetDC(d.Dialog());
    corner = GetPixel(dc, place.left, place.top);
    centre = GetPixel(dc, (place.left + place.right) / 2, (place.top + place.bottom) / 2);
    ReleaseDC(d.Dialog(), dc);
  });
  ASSERT_TRUE(ready);
  EXPECT_EQ(corner, GetSysColor(COLOR_BTNFACE));
  EXPECT_NE(centre, GetSysColor(COLOR_BTNFACE));
}

// The dialog at 150 % (144 dots per inch, a 1280-pixel screen): the template
// is wider than the screen, so the controls are stacked as in the Qt window
// (the third column under the first two, no logo), the dialog fits the
// work area with every control inside it, and Tab follows the screen. Wine
// takes the scale from the registry when a process starts: the test sets
// it, runs the dialog in a process of its own, and puts it back.
constexpr const wchar_t* kScaledChild = L"TAVIX_SCALED_DIALOG_CHILD";

TEST(Win32Dialog, At150PercentTheDialogIsStackedToFitTheScreen) {
  if (GetEnvironmentVariableW(kScaledChild, nullptr, 0) != 0) {
    Rig rig(Profile(1));
    bool ready = false;
    int dpi = 0;
    RECT window{}, work{}, client{};
    std::vector<std::wstring> outside;
    bool logoShown = true;
    std::vector<HWND> order, expected;
    RunDialog(rig, DemoOptions(), [&](Driver& d) {
      if (!(ready = Ready(d))) return;
      HDC screen = GetDC(nullptr);
      dpi = GetDeviceCaps(screen, LOGPIXELSX);
      ReleaseDC(nullptr, screen);
      GetWindowRect(d.Dialog(), &window);
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(d.Dialog(), MONITOR_DEFAULTTOPRIMARY), &monitor);
      work = monitor.rcWork;
      GetClientRect(d.Dialog(), &client);
      for (HWND child = GetWindow(d.Dialog(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The template's empty group box lies below its own page in either
        // arrangement.
        if (!IsWindowVisible(child) || GetDlgCtrlID(child) == IDC_GROUP) continue;
        RECT r{};
        GetWindowRect(child, &r);
        MapWindowPoints(nullptr, d.Dialog(), reinterpret_cast<POINT*>(&r), 2);
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
          outside.push_back(Driver::Text(child) + L" #" + std::to_wstring(GetDlgCtrlID(child)));
      }
      logoShown = IsWindowVisible(d.Item(IDC_LOGO)) != FALSE;
      const HWND first = d.Item(IDC_DEVICE_STATUS);
      HWND at = first;
      do {
        order.push_back(at);
        at = GetNextDlgTabItem(d.Dialog(), at, FALSE);
      } while (at && at != first && order.size() < 32);
      for (int id : {IDC_DEVICE_STATUS, IDC_DEVICE_SERIAL_NO, IDC_BOOTLOADER_VERSION, IDC_UPGRADE_MODE,
                     IDC_DEVICE_SOFTWARE_VERSION, IDC_FILE_SOFTWARE_VERSION, IDC_BROWSE_FILE})
        expected.push_back(d.Item(id));
      expected.push_back(d.PathEdit());
      expected.push_back(d.Item(IDC_UPGRADE));
      expected.push_back(d.MessageEdit());
      expected.push_back(d.Item(IDC_LAST_STATUS));
    });
    ASSERT_TRUE(ready);
    ASSERT_EQ(dpi, 144) << "the scale did not take";
    EXPECT_LE(window.right - window.left, work.right - work.left) << "wider than the work area";
    EXPECT_LE(window.bottom - window.top, work.bottom - work.top) << "taller than the work area";
    EXPECT_TRUE(window.left >= work.left && window.top >= work.top && window.right <= work.right &&
                window.bottom <= work.bottom)
        << "not wholly on the screen";
    for (const std::wstring& control : outside) ADD_FAILURE() << "outside the window: " << Narrow(control);
    EXPECT_FALSE(logoShown);
    EXPECT_EQ(order, expected) << "the tab order";
    return;
  }

  // The scale for the next process, and back once it has ended.
  HKEY desktop = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &desktop, nullptr),
            ERROR_SUCCESS);
  DWORD before = 0, size = sizeof before;
  const bool had = RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before),
                                    &size) == ERROR_SUCCESS;
  const DWORD scaled = 144;
  RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&scaled), sizeof scaled);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=Win32Dialog.At150PercentTheDialogIsStackedToFitTheScreen";
  SetEnvironmentVariableW(kScaledChild, L"1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  DWORD status = 1;
  if (started) {
    WaitForSingleObject(child.hProcess, 150000);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  SetEnvironmentVariableW(kScaledChild, nullptr);
  if (had)
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
  else
    RegDeleteValueW(desktop, L"LogPixels");
  RegCloseKey(desktop);
  ASSERT_TRUE(started);
  EXPECT_EQ(status, 0u) << "the dialog at 150 % (its own output above)";
}
