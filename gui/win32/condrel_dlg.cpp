// SPDX-License-Identifier: MIT
#include "gui/win32/condrel_dlg.h"

#include <commctrl.h>

#include <string>

#include "gui/win32/announce.h"
#include "gui/win32/dialog_arrangement.h"
#include "gui/win32/focus_ring.h"
#include "gui/win32/logo_picture.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/template_texts.h"
#include "gui/win32/wide_text.h"
#include "gui/win32/win32_window.h"
#include "session/queued_window.h"
#include "session/session.h"

namespace tavix {
namespace {

// Posted when calls of the session's thread wait to run on this one.
constexpr UINT kQueuedCallsMessage = WM_APP + 1;

// The run-time controls: style words and rectangles (left, top, right,
// bottom) in client pixels, laid out for dialog base units of 6 x 13.
struct RunTimeControl {
  const wchar_t* windowClass;
  DWORD style;
  int id;
  RECT place;
};
constexpr RunTimeControl kMessageEdit{L"Edit", 0x50010804, IDC_MESSAGE_EDIT, {150, 215, 700, 290}};
constexpr RunTimeControl kPathEdit{L"Edit", 0x502104DC, IDC_PATH_EDIT, {150, 75, 850, 130}};
constexpr RunTimeControl kPercentEdit{L"Edit", 0x50000800, IDC_PERCENT_EDIT, {810, 145, 860, 170}};
constexpr RunTimeControl kUpgradeProgress{PROGRESS_CLASSW, 0x50000001, IDC_UPGRADE_PROGRESS, {150, 145, 800, 170}};
constexpr int kLayoutBaseX = 6;
constexpr int kLayoutBaseY = 13;

constexpr const char* kMessageLabel = N_("Message         :");

HWND CreateRunTimeControl(HWND dialog, const RunTimeControl& control, int baseX, int baseY) {
  const RECT& r = control.place;
  const int left = MulDiv(r.left, baseX, kLayoutBaseX);
  const int top = MulDiv(r.top, baseY, kLayoutBaseY);
  const int right = MulDiv(r.right, baseX, kLayoutBaseX);
  const int bottom = MulDiv(r.bottom, baseY, kLayoutBaseY);
  return CreateWindowExW(0, control.windowClass, L"", control.style, left, top, right - left, bottom - top, dialog,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), GetModuleHandleW(nullptr),
                         nullptr);
}

// The name a screen reader speaks for a label: its text without the blanks
// and the colon that only line it up ("Message         :" is "Message").
std::wstring SpokenLabel(std::wstring text) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  for (;;) {
    while (!text.empty() && blank(text.back())) text.pop_back();
    if (text.empty() || text.back() != L':') break;
    text.pop_back();
  }
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// A label whose text carries layout padding is named by its words, and so
// is the box after it (screen readers would otherwise name the box by the
// label's text, padding and colon included).
void NameLabelsByTheirWords(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    if (lstrcmpiW(className, L"Static") != 0 || (GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP)
      continue;
    const std::wstring text = WindowText(child);
    const std::wstring name = SpokenLabel(text);
    if (name.empty() || name == text) continue;
    NameForScreenReaders(child, name.c_str());
    if (HWND box = GetWindow(child, GW_HWNDNEXT)) NameForScreenReaders(box, name.c_str());
  }
}

// A read-only box keeps its text unselected when the focus comes to it: the
// dialog manager selects the whole text of an edit box it focuses, and a
// screen reader then says the value a second time, as a selection.
LRESULT CALLBACK KeepTextUnselected(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  const LRESULT result = DefSubclassProc(box, message, wParam, lParam);
  if (message == WM_GETDLGCODE) return result & ~LRESULT{DLGC_HASSETSEL};
  return result;
}

void KeepReadOnlyBoxesUnselected(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if (lstrcmpiW(className, L"Edit") == 0 && (style & ES_READONLY) != 0)
      SetWindowSubclass(child, KeepTextUnselected, 0, 0);
  }
}

HWND FindLabel(HWND dialog, const std::wstring& text) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (WindowText(child) == text) return child;
  }
  return nullptr;
}

}  // namespace

COndrelDlg::COndrelDlg(Session& session, Options options)
    : session_(session),
      options_(std::move(options)),
      icon_(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

COndrelDlg::~COndrelDlg() {
  // The session's questions get no answer from here on; it closes as Esc
  // closes it (the unit is told), then its thread ends.
  if (queued_) queued_->Close();
  engine_.Stop();
  if (queued_) session_.SetWindow(nullptr);
  if (handles_.dialog) DestroyWindow(handles_.dialog);
}

void COndrelDlg::RunOnWindowThread(std::function<void()> call) {
  {
    std::lock_guard lock(callsMutex_);
    calls_.push_back(std::move(call));
  }
  PostMessageW(handles_.dialog, kQueuedCallsMessage, 0, 0);
}

void COndrelDlg::RunQueuedCalls() {
  // One call at a time: a call may run a modal loop (a box, the open-file
  // dialog) that takes the next message itself.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard lock(callsMutex_);
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call();
  }
}

void COndrelDlg::CloseNow() {
  ended_ = true;
  PostMessageW(handles_.dialog, WM_NULL, 0, 0);
}

bool COndrelDlg::DispatchOne() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
  if (!PreTranslateMessage(msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

int COndrelDlg::DoModal() {
  handles_.dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CONDREL_DIALOG), nullptr,
                                       DialogProc, reinterpret_cast<LPARAM>(this));
  if (!handles_.dialog) return -1;
  // The modal run: every message passes the message filter first.
  while (!ended_ && DispatchOne()) {
  }
  if (queued_) queued_->Close();
  engine_.Stop();
  DestroyWindow(handles_.dialog);
  handles_.dialog = nullptr;
  return IDCANCEL;
}

bool COndrelDlg::FocusIsPushButton() const {
  const HWND focus = GetFocus();
  if (!focus) return false;
  const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, 0, 0);
  return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

bool COndrelDlg::PreTranslateMessage(MSG& msg) {
  const HWND dialog = handles_.dialog;
  if (!dialog || (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) session_.Post(Command::Tab);
  // Enter is the dialog's OK command wherever the focus is, unless a push
  // button has it (Enter presses the button); the dialog manager would send
  // the default button's command instead.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && !FocusIsPushButton()) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  }
  if (msg.message == WM_CHAR && msg.wParam == L'\r' && !FocusIsPushButton()) return true;
  return IsDialogMessageW(dialog, &msg) != FALSE;
}

INT_PTR CALLBACK COndrelDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    auto* self = reinterpret_cast<COndrelDlg*>(lParam);
    self->handles_.dialog = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<COndrelDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->HandleMessage(message, wParam, lParam) : FALSE;
}

INT_PTR COndrelDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: OnCommand(wParam, lParam); return TRUE;
    case WM_CLOSE: Close(); return TRUE;
    case WM_PAINT: OnPaint(); return TRUE;
    case kQueuedCallsMessage: RunQueuedCalls(); return TRUE;
    default: return FALSE;
  }
}

BOOL COndrelDlg::OnInitDialog() {
  // The system menu stays as the window system provides it.
  SendMessageW(handles_.dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  TranslateTemplateTexts(handles_.dialog, *options_.catalog);
  if (!options_.caption.empty()) SetWindowTextW(handles_.dialog, options_.caption.c_str());
  const std::vector<std::string> threadFailures = BeginDialog(session_, *this);
  bool firstScanDone = false;
  engine_.Start([this, threadFailures, &firstScanDone] {
    FirstSteps(session_, threadFailures);
    RunOnWindowThread([&firstScanDone] { firstScanDone = true; });
  });
  // This thread answers the first scan's questions (a box) before the
  // window shows.
  while (!firstScanDone && DispatchOne()) {
  }
  return TRUE;
}

Window& COndrelDlg::CreateRunTimeControls() {
  MakeRunTimeControls();
  window_ = std::make_unique<Win32Window>(*this, options_.chooseFile, options_.applicationName);
  queued_ = std::make_unique<QueuedWindow>(*window_, [this](std::function<void()> call) {
    RunOnWindowThread(std::move(call));
  });
  // The Last Status box takes MessageEdit's font: the system's default.
  const auto font = SendMessageW(handles_.messageEdit, WM_GETFONT, 0, 0);
  SendDlgItemMessageW(handles_.dialog, IDC_LAST_STATUS, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
  return *queued_;
}

void COndrelDlg::MakeRunTimeControls() {
  const HWND dialog = handles_.dialog;
  // The pixel rectangles follow the template's font: at other base units
  // (another font, another DPI) they scale with them.
  RECT base{0, 0, 4, 8};
  MapDialogRect(dialog, &base);
  const int baseX = base.right;
  const int baseY = base.bottom;
  ShowLogoOnDialogFace(GetDlgItem(dialog, IDC_LOGO));
  const Arrangement arrangement = ArrangeForScreen(dialog);
  handles_.messageEdit = CreateRunTimeControl(dialog, kMessageEdit, baseX, baseY);
  handles_.pathEdit = CreateRunTimeControl(dialog, kPathEdit, baseX, baseY);
  // The path box is created with both case flags, but a path must keep the
  // case of the file's name (a share or folder may be case-sensitive): the
  // edit control takes the flags off when its style changes.
  const LONG_PTR pathStyle = GetWindowLongPtrW(handles_.pathEdit, GWL_STYLE);
  SetWindowLongPtrW(handles_.pathEdit, GWL_STYLE, pathStyle & ~LONG_PTR{ES_UPPERCASE | ES_LOWERCASE});
  handles_.percentEdit = CreateRunTimeControl(dialog, kPercentEdit, baseX, baseY);
  handles_.upgradeProgress = CreateRunTimeControl(dialog, kUpgradeProgress, baseX, baseY);
  PlaceRunTimeControls(handles_, arrangement);
  // The other three have no label before them.
  const auto tr = [this](const char* text) { return Widen(options_.catalog->Translate(text)); };
  NameForScreenReaders(handles_.pathEdit, tr(N_("Firmware file")).c_str());
  NameForScreenReaders(handles_.percentEdit, tr(N_("Percent complete")).c_str());
  NameForScreenReaders(handles_.upgradeProgress, tr(N_("Upgrade progress")).c_str());
  // MessageEdit right after its label in tab order, so that a screen reader
  // names it by the label.
  if (HWND label = FindLabel(dialog, tr(kMessageLabel)))
    SetWindowPos(handles_.messageEdit, label, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  MakeRoomForTexts(dialog);
  NameLabelsByTheirWords(dialog);
  KeepReadOnlyBoxesUnselected(dialog);
  OrderTabStopsOnScreen(dialog);
  DrawFocusRings(dialog);
}

void COndrelDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (code != BN_CLICKED) return;
  // PathEdit has the OK command's id: its notifications are not commands.
  if (id == IDOK && reinterpret_cast<HWND>(lParam) != handles_.pathEdit) session_.Post(Command::Enter);
  if (id == IDCANCEL) Close();
  if (id == IDC_BROWSE_FILE) session_.Post(Command::BrowseFile);
  if (id == IDC_UPGRADE) session_.Post(Command::Upgrade);
  if (id == IDC_CANCEL_UPGRADE) session_.Post(Command::Cancel);
}

void COndrelDlg::OnPaint() {
  const HWND dialog = handles_.dialog;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(dialog, &paint);
  if (IsIconic(dialog)) {
    SendMessageW(dialog, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(dialog, &client);
    const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(dialog, &paint);
    return;
  }
  EndPaint(dialog, &paint);
  // While the percent box holds text, each repaint of the window puts the
  // focus on it.
  if (GetWindowTextLengthW(handles_.percentEdit) > 0)
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(handles_.percentEdit), TRUE);
}

void COndrelDlg::Close() {
  // Esc, the close box, Alt+F4: once. The session closes (the unit told,
  // its second of grace) and then ends the loop (CloseNow); meanwhile the
  // window keeps answering.
  if (closing_ || askingToStop_) return;
  if (upgradeRunning_) {
    // Esc is also how a user dismisses things: a running upgrade stops only
    // when the user says so, and the box's default keeps it going. The
    // session goes on meanwhile.
    askingToStop_ = true;
    const int answer = MessageBoxW(handles_.dialog, Widen(Texts().Translate(kStopRunningUpgradeQuestion)).c_str(),
                                   options_.applicationName.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    askingToStop_ = false;
    if (answer != IDYES) return;
    // Yes is "&Cancel", then the close; a run that ended meanwhile needs
    // no Cancel.
    if (upgradeRunning_) session_.Post(Command::Cancel);
  }
  closing_ = true;
  session_.Post(Command::Close);
}

}  // namespace tavix
