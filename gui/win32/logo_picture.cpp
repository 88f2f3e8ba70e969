// SPDX-License-Identifier: MIT
#include "gui/win32/logo_picture.h"

#include <cstdint>

#include "gui/win32/resource_ids.h"

namespace tavix {

void ShowLogoOnDialogFace(HWND logo) {
  if (!logo) return;
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_LOGO), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return;
  DIBSECTION dib{};
  if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 || !dib.dsBm.bmBits) {
    DeleteObject(bitmap);
    return;
  }
  // Each pixel is B, G, R, A (straight alpha): over the face colour.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const int under[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
  auto* pixels = static_cast<std::uint8_t*>(dib.dsBm.bmBits);
  const long count = static_cast<long>(dib.dsBm.bmWidthBytes / 4) * dib.dsBm.bmHeight;
  for (long i = 0; i < count; ++i) {
    std::uint8_t* p = pixels + i * 4;
    const int alpha = p[3];
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha + under[c] * (255 - alpha) + 127) / 255);
    p[3] = 255;
  }
  const auto old = reinterpret_cast<HBITMAP>(
      SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (old && old != bitmap) DeleteObject(old);
}

}  // namespace tavix
