// SPDX-License-Identifier: MIT
#include "ports/dialog_template.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string_view>

#include "ports/text.h"

namespace tavix {
namespace {

using K = ControlKind;
constexpr TextAlign C = TextAlign::Centre;

// Template 102, in template order (the order its controls are made in).
constexpr std::array<TemplateControl, 23> kTemplate{{
    {ctl::kDeviceList, K::ListBox, "", 33, 200, 403, 76, TextAlign::Left, false},
    // TRANSLATORS: the labels of the main window name the boxes beside them.
    // Labels padded with blanks before a colon only line up: keep the colon,
    // the blanks may go. "Serial No" is the unit's serial number: write it out
    // if an abbreviation would be spelled out by a voice.
    {ctl::kNone, K::Label, N_("Device Status"), 24, 8, 53, 8},
    {ctl::kDeviceStatus, K::Edit, "", 99, 5, 120, 14},
    // TRANSLATORS: the three buttons. The ampersand marks the access key (Alt
    // with that letter): put it before a letter of your word, a different
    // letter on each button.
    {ctl::kBrowseFile, K::PushButton, N_("&Browse File"), 23, 46, 50, 15},
    {ctl::kUpgrade, K::PushButton, N_("&Upgrade"), 23, 89, 50, 14},
    {ctl::kCancel, K::PushButton, N_("&Cancel"), 100, 110, 50, 14, TextAlign::Left, true, false},
    {ctl::kNone, K::Label, N_("Device Serial No"), 233, 8, 58, 8},
    {ctl::kDeviceSerialNo, K::Edit, "", 298, 5, 103, 14},
    {ctl::kNone, K::Label, N_("Software Version of File"), 410, 27, 75, 8},
    {ctl::kFileSoftwareVersion, K::Edit, "", 495, 24, 93, 14},
    {ctl::kNone, K::Label, N_("Device Software Version"), 410, 8, 86, 8},
    {ctl::kDeviceSoftwareVersion, K::Edit, "", 495, 5, 93, 14},
    {ctl::kNone, K::Label, N_("Bootloader Version"), 24, 27, 60, 8},
    {ctl::kBootloaderVersion, K::Edit, "", 99, 24, 120, 14},
    {ctl::kLastStatusLabel, K::Label, N_("Last Status        :"), 23, 177, 57, 14, C},
    {ctl::kLastStatus, K::MultiLineEdit, "", 99, 177, 350, 20},
    {ctl::kLogo, K::Picture, "", 486, 105, 99, 69},
    {ctl::kNone, K::Label, kMakerNotice, 478, 179, 111, 8, TextAlign::Left, true, false},
    {ctl::kDeviceNameList, K::ComboBox, "", 7, 189, 16, 12, TextAlign::Left, false, false},
    {ctl::kGroup, K::GroupBox, "", 100, 350, 8, 9},
    {ctl::kNone, K::Label, N_("Message         :"), 26, 132, 57, 14, C},
    {ctl::kNone, K::Label, N_("Upgrade Mode"), 233, 27, 58, 8},
    {ctl::kUpgradeMode, K::Edit, "", 298, 24, 103, 14},
}};

// Base units of the template font the run-time rectangles were laid out for.
constexpr int kDesignBaseX = 6;
constexpr int kDesignBaseY = 13;

// The stacked arrangement, in dialog units: the third column (labels from
// x = 410, above y = 43) moves left to the first column's labels and down
// by two rows; what lies below the rows of boxes moves down as far; the
// wide controls end where the second column's boxes end.
constexpr int kThirdColumnDu = 410;
constexpr int kRowsEndDu = 43;
constexpr int kColumnShiftDu = 410 - 24;
constexpr int kBandDu = 2 * 19;
constexpr int kStackedRightDu = 401;
constexpr int kRightMarginDu = kDialogWidthDu - 589;
constexpr int kBottomMarginDu = kDialogHeightDu - 197;
// The maker's notice sits under the Last Status box (99, 177, 350, 20)
// once it has moved down.
constexpr int kNoticeXDu = 99;
constexpr int kNoticeYDu = 177 + kBandDu + 20 + 4;

// a * b / c, rounded to the nearest integer (as MulDiv rounds).
int MulDiv(int a, int b, int c) { return (a * b + c / 2) / c; }

}  // namespace

std::span<const TemplateControl> TemplateControls() { return kTemplate; }

SizeDu PageSize(Arrangement arrangement) {
  if (arrangement == Arrangement::Template) return {kDialogWidthDu, kDialogHeightDu};
  return {kStackedRightDu + kRightMarginDu, kNoticeYDu + 8 + kBottomMarginDu};
}

TemplateControl Arrange(const TemplateControl& control, Arrangement arrangement) {
  TemplateControl placed = control;
  if (arrangement == Arrangement::Template) return placed;
  if (control.id == ctl::kLogo) {
    placed.visible = false;
  } else if (control.kind == ControlKind::Label && std::string_view(control.text) == kMakerNotice) {
    placed.x = kNoticeXDu;
    placed.y = kNoticeYDu;
  } else if (control.x >= kThirdColumnDu && control.y < kRowsEndDu) {
    placed.x -= kColumnShiftDu;
    placed.y += kBandDu;
  } else if (control.y >= kRowsEndDu) {
    placed.y += kBandDu;
  }
  if (placed.x < kStackedRightDu && placed.x + placed.w > kStackedRightDu) placed.w = kStackedRightDu - placed.x;
  return placed;
}

PixelRect Arrange(const PixelRect& rect, Arrangement arrangement) {
  if (arrangement == Arrangement::Template) return rect;
  // The same moves in the run-time controls' pixels (base units 6 x 13).
  const int rowsEnd = MulDiv(kRowsEndDu, kDesignBaseY, 8);
  const int band = MulDiv(kBandDu, kDesignBaseY, 8);
  const int right = kStackedRightDu * kDesignBaseX / 4;
  PixelRect placed = rect;
  if (placed.top >= rowsEnd) {
    placed.top += band;
    placed.bottom += band;
  }
  // The percent box keeps its width at the end of its line; the progress
  // bar before it ends the template's gap before it.
  const int percentWidth = kPercentEditRect.right - kPercentEditRect.left;
  const int gap = kPercentEditRect.left - kUpgradeProgressRect.right;
  if (placed.left >= right) {
    placed.left = right - (placed.right - placed.left);
    placed.right = right;
  } else if (placed.right > right) {
    const bool progress = rect.left == kUpgradeProgressRect.left && rect.top == kUpgradeProgressRect.top;
    placed.right = progress ? right - percentWidth - gap : right;
  }
  return placed;
}

std::vector<std::size_t> ScreenOrder(std::span<const ScreenPlace> places) {
  std::vector<std::size_t> byTop(places.size());
  std::iota(byTop.begin(), byTop.end(), std::size_t{0});
  std::stable_sort(byTop.begin(), byTop.end(), [&](std::size_t a, std::size_t b) { return places[a].top < places[b].top; });
  std::vector<std::size_t> order;
  for (std::size_t first = 0; first < byTop.size();) {
    const ScreenPlace& head = places[byTop[first]];
    const int middle = head.top + std::max(head.height, 1) / 2;
    std::size_t end = first + 1;
    while (end < byTop.size() && places[byTop[end]].top < middle) ++end;
    std::stable_sort(byTop.begin() + first, byTop.begin() + end,
                     [&](std::size_t a, std::size_t b) { return places[a].left < places[b].left; });
    order.insert(order.end(), byTop.begin() + first, byTop.begin() + end);
    first = end;
  }
  return order;
}

}  // namespace tavix
