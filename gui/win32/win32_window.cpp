// SPDX-License-Identifier: MIT
#include "gui/win32/win32_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gui/win32/announce.h"
#include "gui/win32/resource_ids.h"
#include "gui/win32/wide_text.h"

namespace tavix {
namespace {

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// "Bin Files: (*.bin)|*.bin|" -> the common dialog's form: description and
// pattern pairs separated by NULs, ending in two.
std::wstring CommonDialogFilter(const std::string& filter) {
  std::wstring wide = Widen(filter);
  std::replace(wide.begin(), wide.end(), L'|', L'\0');
  wide.push_back(L'\0');
  return wide;
}

}  // namespace

std::optional<std::string> ChooseFileWithCommonDialog(HWND owner, const FileDialogRequest& request) {
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring initialFile = Widen(request.initialFile);
  std::copy_n(initialFile.begin(), std::min(initialFile.size(), file.size() - 1), file.begin());
  const std::wstring filter = CommonDialogFilter(request.filter);
  const std::wstring title = Widen(request.title);
  const std::wstring initialDirectory = Widen(request.initialDirectory);
  // "*.*" names no particular extension: none is added to a typed name.
  const std::wstring defaultExtension =
      request.defaultExtension.find_first_of("*?") == std::string::npos ? Widen(request.defaultExtension) : L"";

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter.c_str();
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = initialDirectory.empty() ? nullptr : initialDirectory.c_str();
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER;
  if (!GetOpenFileNameW(&dialog)) return std::nullopt;
  return Narrow(file.data());
}

Win32Window::Win32Window(COndrelDlg& dialog, FileChooser chooseFile, std::wstring applicationName)
    : dialog_(dialog),
      chooseFile_(chooseFile ? std::move(chooseFile) : FileChooser(ChooseFileWithCommonDialog)),
      applicationName_(std::move(applicationName)) {}

std::wstring Win32Window::Shown(const Text& text) const { return Widen(Render(text, dialog_.Texts())); }

HWND Win32Window::Item(int id) const { return GetDlgItem(dialog_.Handles().dialog, id); }

HWND Win32Window::ControlHandle(Control control) const {
  // PathEdit carries the OK command's id; it is reached by its handle.
  if (control == Control::PathEdit) return dialog_.Handles().pathEdit;
  return Item(static_cast<int>(control));
}

void Win32Window::SetAnnouncedText(HWND box, const Text& text) {
  const std::wstring wide = Shown(text);
  SetWindowTextW(box, wide.c_str());
  NotifyTextChanged(box);
  AnnounceText(box, wide);
}

void Win32Window::Say(HWND box, const SpeechPlan::Said& texts) {
  for (const Text& text : texts) AnnounceText(box, Shown(text));
}

void Win32Window::ShowMessage(const Text& text) {
  const HWND box = dialog_.Handles().messageEdit;
  SetWindowTextW(box, Shown(text).c_str());
  NotifyTextChanged(box);
  // The plan says which messages are spoken, and when.
  Say(box, speech_.Message(text));
}

void Win32Window::ShowMessageReason(const Text& reason) {
  // A paragraph of its own after the message.
  const HWND box = dialog_.Handles().messageEdit;
  const std::wstring text = WindowText(box) + L"\r\n\r\n" + Shown(reason);
  SetWindowTextW(box, text.c_str());
  NotifyTextChanged(box);
  Say(box, speech_.MessageReason(reason));
}

void Win32Window::ReportingResult(bool reporting) {
  if (reporting)
    speech_.ResultStageBegins();
  else
    // After the focus moved to Last Status: its sentence is read first.
    Say(dialog_.Handles().messageEdit, speech_.ResultStageEnds());
}

void Win32Window::ShowLastStatus(const Text& text) { SetAnnouncedText(Item(IDC_LAST_STATUS), text); }

void Win32Window::SetFieldText(Field box, const Text& text) {
  const HWND dialog = dialog_.Handles().dialog;
  const std::wstring wide = Shown(text);
  // The unit's state is said when it changes; the other boxes are read when
  // the user goes to them.
  const bool stateChanged = box == Field::DeviceStatus && WindowText(Item(IDC_DEVICE_STATUS)) != wide;
  SetDlgItemTextW(dialog, static_cast<int>(box), wide.c_str());
  if (stateChanged) {
    NotifyTextChanged(Item(IDC_DEVICE_STATUS));
    Say(Item(IDC_DEVICE_STATUS), speech_.StatusChanged(text));
  }
  if (box == Field::FileSoftwareVersion) Say(Item(IDC_FILE_SOFTWARE_VERSION), speech_.FileVersion(text));
}

void Win32Window::SetControlEnabled(Control control, bool enabled) {
  const HWND handle = ControlHandle(control);
  const HWND focus = GetFocus();
  const bool hadFocus = focus && (focus == handle || IsChild(handle, focus));
  EnableWindow(handle, enabled ? TRUE : FALSE);
  if (!enabled && hadFocus) MoveFocusOff(handle);
}

void Win32Window::MoveFocusOff(HWND disabled) {
  // Disabling the focused control leaves the focus on it or on no window
  // at all (Wine's way): either way no key but an access key would reach
  // the window. The percent box stays enabled through a transfer, which
  // gives it a tab stop (and its repaint rule puts the focus there anyway);
  // failing it, the next enabled control in tab order.
  const HWND dialog = dialog_.Handles().dialog;
  auto canTakeFocus = [](HWND control) {
    return control && IsWindowVisible(control) && IsWindowEnabled(control);
  };
  HWND next = dialog_.Handles().percentEdit;
  if (!canTakeFocus(next)) next = GetNextDlgTabItem(dialog, disabled, FALSE);
  if (canTakeFocus(next) && next != disabled)
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
}

void Win32Window::MakeDefaultButton(Control button) {
  // The dialog manager keeps the look when the focus moves on only for the
  // dialog's default button.
  SendMessageW(dialog_.Handles().dialog, DM_SETDEFID, static_cast<WPARAM>(button), 0);
  SendMessageW(ControlHandle(button), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void Win32Window::SetProgressRange(int maximum) {
  SendMessageW(dialog_.Handles().upgradeProgress, PBM_SETRANGE, 0,
               MAKELPARAM(0, static_cast<std::uint16_t>(maximum)));
}

void Win32Window::SetProgressPos(int position) {
  SendMessageW(dialog_.Handles().upgradeProgress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void Win32Window::SetPercentText(std::string_view text) {
  SetWindowTextW(dialog_.Handles().percentEdit, Widen(text).c_str());
}

void Win32Window::ErrorBeep() { MessageBeep(MB_ICONERROR); }

void Win32Window::DoneBeep() { MessageBeep(MB_OK); }

void Win32Window::SetFocus(FocusTarget target) {
  HWND control = nullptr;
  switch (target) {
    case FocusTarget::BrowseFile: control = Item(IDC_BROWSE_FILE); break;
    case FocusTarget::Upgrade: control = Item(IDC_UPGRADE); break;
    case FocusTarget::DeviceStatus: control = Item(IDC_DEVICE_STATUS); break;
    case FocusTarget::LastStatus: control = Item(IDC_LAST_STATUS); break;
    case FocusTarget::PercentEdit: control = dialog_.Handles().percentEdit; break;
  }
  // Through the dialog manager, which also moves the default-button look.
  if (control) SendMessageW(dialog_.Handles().dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

void Win32Window::ShowFocusCues() {
  PostMessageW(dialog_.Handles().dialog, WM_UPDATEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

void Win32Window::SetPercentTabStop(bool tabStop) {
  const HWND percent = dialog_.Handles().percentEdit;
  const LONG_PTR style = GetWindowLongPtrW(percent, GWL_STYLE);
  SetWindowLongPtrW(percent, GWL_STYLE, tabStop ? (style | WS_TABSTOP) : (style & ~LONG_PTR{WS_TABSTOP}));
}

void Win32Window::SetPathText(std::string_view text) {
  const HWND box = dialog_.Handles().pathEdit;
  pathBytes_ = text;
  SetWindowTextW(box, Widen(text).c_str());
  pathShown_ = WindowText(box);
}

std::string Win32Window::PathText() {
  // While the box shows what it was given, those bytes are the path: a
  // path that is not UTF-8 would not survive the trip through UTF-16.
  const std::wstring shown = WindowText(dialog_.Handles().pathEdit);
  if (shown == pathShown_) return pathBytes_;
  return Narrow(shown);
}

void Win32Window::ShowWarningBox(const Text& text) {
  MessageBoxW(dialog_.Handles().dialog, Shown(text).c_str(), applicationName_.c_str(), MB_OK | MB_ICONWARNING);
}

std::optional<std::string> Win32Window::AskFirmwareFile(const FileDialogRequest& request) {
  // The dialog's title and file type in the window's language.
  FileDialogRequest shown = request;
  shown.title = dialog_.Texts().Translate(request.title);
  shown.filter = dialog_.Texts().Translate(request.filter);
  std::optional<std::string> chosen = chooseFile_(dialog_.Handles().dialog, shown);
  if (chosen) speech_.FileChosen();
  return chosen;
}

void Win32Window::ShowDeviceLists(const std::vector<std::string>& paths, const std::vector<Text>& names,
                                  int selection) {
  const HWND list = Item(IDC_DEVICE_LIST);
  const HWND nameList = Item(IDC_DEVICE_NAME_LIST);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const std::string& path : paths)
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(path).c_str()));
  SendMessageW(nameList, CB_RESETCONTENT, 0, 0);
  for (const Text& name : names)
    SendMessageW(nameList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Shown(name).c_str()));
  // The name list sorts its entries: the selection is found by its text.
  LRESULT index = CB_ERR;
  if (selection >= 0 && static_cast<std::size_t>(selection) < names.size())
    index = SendMessageW(nameList, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(Shown(names[static_cast<std::size_t>(selection)]).c_str()));
  SendMessageW(nameList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32Window::EndDialog() { dialog_.CloseNow(); }

void Win32Window::UpgradeRunning(bool running) {
  if (running) speech_.UpgradeAsked();
  dialog_.SetUpgradeRunning(running);
}

}  // namespace tavix
