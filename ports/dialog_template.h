// SPDX-License-Identifier: MIT
#pragma once
// The main window's template, the same for both windows: template 102 as a
// table (controls in template order, places in dialog units), the pixel
// rectangles of the four controls made at run time, the two arrangements
// of the controls on the page, and the order a reader goes through them on
// screen. No toolkit: each window maps the places into its own pixels.
#include <cstddef>
#include <span>
#include <vector>

namespace tavix {

// Control ids of the template and of the run-time controls.
namespace ctl {
inline constexpr int kNone = -1;  // labels without an id
inline constexpr int kDeviceList = 1013;
inline constexpr int kDeviceNameList = 1002;
inline constexpr int kBrowseFile = 1019;
inline constexpr int kUpgrade = 1020;
inline constexpr int kCancel = 1021;
inline constexpr int kDeviceSerialNo = 1070;
inline constexpr int kFileSoftwareVersion = 1071;
inline constexpr int kBootloaderVersion = 1072;
inline constexpr int kDeviceSoftwareVersion = 1073;
inline constexpr int kDeviceStatus = 1074;
inline constexpr int kUpgradeMode = 1075;
inline constexpr int kLastStatusLabel = 1131;
inline constexpr int kLastStatus = 1132;
inline constexpr int kLogo = 1130;
inline constexpr int kGroup = 1007;
inline constexpr int kMessageEdit = 5458;
inline constexpr int kPathEdit = 1;
inline constexpr int kPercentEdit = 5458;
inline constexpr int kUpgradeProgress = 22;
}  // namespace ctl

enum class ControlKind {
  ListBox,
  Label,
  Edit,           // single-line, read-only, centred, bordered
  PushButton,
  MultiLineEdit,  // read-only, no border (the Last Status box)
  Picture,
  ComboBox,
  GroupBox,
};

enum class TextAlign { Left, Centre };

struct TemplateControl {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, w, h;  // dialog units
  TextAlign align = TextAlign::Left;
  bool visible = true;
  bool enabled = true;
};

// How the controls sit on the window's page. The template's places where the
// screen has room for them; on a screen too small for the template (large
// text, a high scale) the controls are stacked: the third column of boxes
// moves under the first two, everything below moves down to make room, the
// wide controls end where the second column ends, the maker's notice goes
// under the Last Status box, and the logo is left out.
enum class Arrangement { Template, Stacked };

// The template's caption, size and controls.
inline constexpr const char* kDialogCaption = "Tavix Firmware Upgrade Utility vB0.00.00.02r00";
inline constexpr int kDialogWidthDu = 607;
inline constexpr int kDialogHeightDu = 206;
std::span<const TemplateControl> TemplateControls();

// The page's size in dialog units.
struct SizeDu {
  int w, h;
};
SizeDu PageSize(Arrangement arrangement);
// A template control in an arrangement: its place, and whether it shows.
TemplateControl Arrange(const TemplateControl& control, Arrangement arrangement);

// The maker's notice in control 18; it never changes at run time.
inline constexpr const char* kMakerNotice = "\xC2\xA9 Tavix contributors. MIT licence.";

// The product logo of control 1130 is shown at its own size.
inline constexpr int kLogoWidthPx = 148;
inline constexpr int kLogoHeightPx = 112;

// The run-time controls, as left, top, right, bottom in client pixels.
struct PixelRect {
  int left, top, right, bottom;
};
inline constexpr PixelRect kMessageEditRect{150, 215, 700, 290};
inline constexpr PixelRect kPathEditRect{150, 75, 850, 130};
inline constexpr PixelRect kPercentEditRect{810, 145, 860, 170};
inline constexpr PixelRect kUpgradeProgressRect{150, 145, 800, 170};
// A run-time control's rectangle in an arrangement.
PixelRect Arrange(const PixelRect& rect, Arrangement arrangement);

// Where a control sits, in any one unit: its left edge, top and height.
struct ScreenPlace {
  int left, top, height;
};
// The order a reader goes through places on screen: lines from the top
// down, each from left to right. A place belongs to the line of the place
// above it when its top is above that line's middle (the first place of
// the line sets it), so a box a pixel lower than its neighbour is still on
// its line. Returns indices into `places`.
std::vector<std::size_t> ScreenOrder(std::span<const ScreenPlace> places);

}  // namespace tavix
