// SPDX-License-Identifier: MIT
#include "gui/win32/focus_ring.h"

#include <commctrl.h>

namespace tavix {
namespace {

void PaintRing(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  // The text colour: the default button's own frame is in the selection
  // colour, and the ring must not look like it.
  HBRUSH brush = GetSysColorBrush(COLOR_WINDOWTEXT);
  for (int i = 0; i < kFocusRingWidth; ++i) {
    FrameRect(dc, &client, brush);
    InflateRect(&client, -1, -1);
  }
  ReleaseDC(control, dc);
}

// Controls paint themselves on these as well as on WM_PAINT (a button
// redraws its face when it gets the focus or is pressed): the ring goes
// back on top each time.
bool RepaintsItself(UINT message) {
  switch (message) {
    case WM_PAINT:
    case WM_SETFOCUS:
    case WM_ENABLE:
    case WM_SETTEXT:
    case BM_SETSTATE:
    case BM_SETSTYLE:
    case BM_SETCHECK:
    case WM_KEYUP:
    case WM_LBUTTONUP:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case EM_SETSEL:
    case EM_REPLACESEL:
      return true;
    default:
      return false;
  }
}

LRESULT CALLBACK WithFocusRing(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  const LRESULT result = DefSubclassProc(control, message, wParam, lParam);
  if (message == WM_KILLFOCUS) InvalidateRect(control, nullptr, TRUE);
  if (RepaintsItself(message) && GetFocus() == control) PaintRing(control);
  return result;
}

}  // namespace

void DrawFocusRings(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Static") == 0 || lstrcmpiW(className, PROGRESS_CLASSW) == 0) continue;
    SetWindowSubclass(child, WithFocusRing, 1, 0);
  }
}

}  // namespace tavix
