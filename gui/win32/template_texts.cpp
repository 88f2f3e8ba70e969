// SPDX-License-Identifier: MIT
#include "gui/win32/template_texts.h"

#include <algorithm>
#include <vector>

#include "gui/win32/wide_text.h"

namespace tavix {
namespace {

enum class Kind { Other, Label, WrappingLabel, PushButton };

Kind KindOf(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  if (lstrcmpiW(className, L"Static") == 0) {
    const LONG_PTR type = style & SS_TYPEMASK;
    if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT) return Kind::WrappingLabel;
    return type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE ? Kind::Label : Kind::Other;
  }
  if (lstrcmpiW(className, L"Button") == 0) {
    const LONG_PTR type = style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? Kind::PushButton : Kind::Other;
  }
  return Kind::Other;
}

// The size the text takes in the control's font: on one line, or wrapped
// at `width` (0: one line). DrawText counts an access key's ampersand out.
SIZE TextSize(HWND control, int width) {
  const std::wstring text = WindowText(control);
  HDC dc = GetDC(control);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT box{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
            DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

// Room a button's frame and margins take around its text.
constexpr int kButtonMargin = 8;

RECT PlaceOf(HWND dialog, HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

// Shown once the dialog shows (while it is made, IsWindowVisible is false
// for every control).
bool Shown(HWND control) { return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

bool Overlap(LONG a0, LONG a1, LONG b0, LONG b1) { return a0 < b1 && b0 < a1; }

// The nearest edge of another shown control to the right of `place` on its
// line (`right`), or below it in its columns.
LONG Limit(HWND dialog, HWND self, const RECT& place, bool right) {
  RECT client;
  GetClientRect(dialog, &client);
  LONG limit = right ? client.right : client.bottom;
  for (HWND other = GetWindow(dialog, GW_CHILD); other; other = GetWindow(other, GW_HWNDNEXT)) {
    if (other == self || !Shown(other)) continue;
    const RECT box = PlaceOf(dialog, other);
    if (right && box.left > place.left && Overlap(place.top, place.bottom, box.top, box.bottom))
      limit = std::min(limit, box.left);
    if (!right && box.top > place.top && Overlap(place.left, place.right, box.left, box.right))
      limit = std::min(limit, box.top);
  }
  return limit;
}

void Resize(HWND control, LONG width, LONG height) {
  SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TranslateTemplateTexts(HWND dialog, const Catalog& catalog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (KindOf(child) == Kind::Other) continue;
    const std::string key = Narrow(WindowText(child));
    if (key.empty()) continue;
    const std::string text = catalog.Translate(key);
    if (text != key) SetWindowTextW(child, Widen(text).c_str());
  }
}

void MakeRoomForTexts(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const Kind kind = KindOf(child);
    if (kind == Kind::Other || !Shown(child) || TextFits(child)) continue;
    RECT place = PlaceOf(dialog, child);
    const LONG needed = TextSize(child, 0).cx + (kind == Kind::PushButton ? 2 * kButtonMargin : 0);
    const LONG width = std::max(place.right - place.left,
                                std::min(needed, Limit(dialog, child, place, true) - place.left));
    place.right = place.left + width;
    Resize(child, width, place.bottom - place.top);
    if (kind != Kind::WrappingLabel || TextFits(child)) continue;
    const LONG height = std::min(TextSize(child, width).cy, Limit(dialog, child, place, false) - place.top);
    Resize(child, width, std::max(place.bottom - place.top, height));
  }
}

bool TextFits(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  switch (KindOf(control)) {
    case Kind::PushButton:
      return TextSize(control, 0).cx + 2 * kButtonMargin <= client.right;
    case Kind::Label:
      return TextSize(control, 0).cx <= client.right;
    case Kind::WrappingLabel: {
      // Every word fits a line, and the lines fit the height.
      const SIZE wrapped = TextSize(control, client.right);
      return wrapped.cx <= client.right && wrapped.cy <= client.bottom;
    }
    case Kind::Other:
      break;
  }
  return true;
}

}  // namespace tavix
