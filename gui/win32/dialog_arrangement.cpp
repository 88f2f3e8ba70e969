// SPDX-License-Identifier: MIT
#include "gui/win32/dialog_arrangement.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gui/win32/condrel_dlg.h"

namespace tavix {
namespace {

// The run-time controls' pixels were laid out for base units of 6 x 13.
constexpr int kLayoutBaseX = 6;
constexpr int kLayoutBaseY = 13;

SIZE WindowSizeForPage(HWND dialog, SizeDu page) {
  RECT rect{0, 0, page.w, page.h};
  MapDialogRect(dialog, &rect);
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  return {rect.right - rect.left, rect.bottom - rect.top};
}

RECT WorkArea(HWND dialog) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
  return monitor.rcWork;
}

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  return children;
}

bool IsStatic(HWND window) {
  wchar_t className[16] = {};
  GetClassNameW(window, className, 16);
  return lstrcmpiW(className, L"Static") == 0;
}

}  // namespace

Arrangement ArrangeForScreen(HWND dialog) {
  const RECT work = WorkArea(dialog);
  const SIZE whole = WindowSizeForPage(dialog, PageSize(Arrangement::Template));
  if (whole.cx <= work.right - work.left && whole.cy <= work.bottom - work.top) return Arrangement::Template;

  // The template's controls are the dialog's children, in template order.
  const std::vector<HWND> children = Children(dialog);
  const auto controls = TemplateControls();
  if (children.size() != controls.size()) return Arrangement::Template;
  for (std::size_t i = 0; i < children.size(); ++i) {
    const TemplateControl placed = Arrange(controls[i], Arrangement::Stacked);
    RECT rect{placed.x, placed.y, placed.x + placed.w, placed.y + placed.h};
    MapDialogRect(dialog, &rect);
    SetWindowPos(children[i], nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (!placed.visible) ShowWindow(children[i], SW_HIDE);
  }
  const SIZE stacked = WindowSizeForPage(dialog, PageSize(Arrangement::Stacked));
  RECT now{};
  GetWindowRect(dialog, &now);
  // Wholly inside the work area.
  const LONG left = std::max(work.left, std::min(now.left, work.right - stacked.cx));
  const LONG top = std::max(work.top, std::min(now.top, work.bottom - stacked.cy));
  SetWindowPos(dialog, nullptr, left, top, stacked.cx, stacked.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  return Arrangement::Stacked;
}

void PlaceRunTimeControls(const DialogHandles& handles, Arrangement arrangement) {
  if (arrangement == Arrangement::Template) return;
  RECT base{0, 0, 4, 8};
  MapDialogRect(handles.dialog, &base);
  const std::pair<HWND, PixelRect> controls[] = {{handles.messageEdit, kMessageEditRect},
                                                 {handles.pathEdit, kPathEditRect},
                                                 {handles.percentEdit, kPercentEditRect},
                                                 {handles.upgradeProgress, kUpgradeProgressRect}};
  for (const auto& [window, design] : controls) {
    const PixelRect r = Arrange(design, arrangement);
    const int left = MulDiv(r.left, base.right, kLayoutBaseX);
    const int top = MulDiv(r.top, base.bottom, kLayoutBaseY);
    const int right = MulDiv(r.right, base.right, kLayoutBaseX);
    const int bottom = MulDiv(r.bottom, base.bottom, kLayoutBaseY);
    SetWindowPos(window, nullptr, left, top, right - left, bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void OrderTabStopsOnScreen(HWND dialog) {
  // Each control with the labels right before it; labels before no control
  // stay at the end.
  struct Group {
    std::vector<HWND> windows;
    ScreenPlace place{};
  };
  std::vector<Group> groups;
  std::vector<HWND> pending;
  for (HWND child : Children(dialog)) {
    pending.push_back(child);
    if (IsStatic(child)) continue;
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    groups.push_back({std::move(pending), {rect.left, rect.top, rect.bottom - rect.top}});
    pending.clear();
  }
  std::vector<ScreenPlace> places;
  for (const Group& group : groups) places.push_back(group.place);
  HWND after = HWND_TOP;
  auto follow = [&](HWND window) {
    SetWindowPos(window, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = window;
  };
  for (std::size_t at : ScreenOrder(places))
    for (HWND window : groups[at].windows) follow(window);
  for (HWND window : pending) follow(window);
}

}  // namespace tavix
