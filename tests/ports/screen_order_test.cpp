// SPDX-License-Identifier: MIT
// The order a reader goes through the window on screen, which Tab follows
// in both windows: lines top to bottom, each left to right, in either
// arrangement of the template.
#include <gtest/gtest.h>

#include <vector>

#include "ports/dialog_template.h"

namespace tavix {
namespace {

TEST(ScreenOrder, LinesFromTheTopEachFromTheLeft) {
  // A box a little lower than its neighbour is on its line; one below the
  // line's middle starts the next.
  const std::vector<ScreenPlace> places{
      {300, 40, 14},  // 0: second line, right
      {10, 5, 14},    // 1: first line, left
      {10, 41, 14},   // 2: second line, left, one lower
      {200, 5, 14},   // 3: first line, right
      {100, 12, 14},  // 4: below the first line's middle: a line of its own
  };
  EXPECT_EQ(ScreenOrder(places), (std::vector<std::size_t>{1, 3, 4, 2, 0}));
  EXPECT_TRUE(ScreenOrder({}).empty());
}

// The template's tab stops and the run-time boxes (their pixels at the
// template's base units 6 x 13, in dialog units) in each arrangement.
std::vector<int> TabStopsInScreenOrder(Arrangement arrangement) {
  std::vector<int> ids;
  std::vector<ScreenPlace> places;
  for (const TemplateControl& control : TemplateControls()) {
    const TemplateControl placed = Arrange(control, arrangement);
    const bool tabStop = control.kind == ControlKind::Edit || control.kind == ControlKind::PushButton ||
                         control.kind == ControlKind::MultiLineEdit;
    if (!tabStop || !placed.visible) continue;
    ids.push_back(control.id);
    places.push_back({placed.x, placed.y, placed.h});
  }
  for (const auto& [id, rect] : {std::pair{ctl::kMessageEdit, kMessageEditRect}, std::pair{ctl::kPathEdit, kPathEditRect}}) {
    const PixelRect placed = Arrange(rect, arrangement);
    ids.push_back(id);
    places.push_back({placed.left * 4 / 6, placed.top * 8 / 13, (placed.bottom - placed.top) * 8 / 13});
  }
  std::vector<int> order;
  for (std::size_t at : ScreenOrder(places)) order.push_back(ids[at]);
  return order;
}

TEST(ScreenOrder, TheTemplatesTabStopsInBothArrangements) {
  using namespace ctl;
  EXPECT_EQ(TabStopsInScreenOrder(Arrangement::Template),
            (std::vector<int>{kDeviceStatus, kDeviceSerialNo, kDeviceSoftwareVersion, kBootloaderVersion, kUpgradeMode,
                              kFileSoftwareVersion, kBrowseFile, kPathEdit, kUpgrade, kCancel, kMessageEdit,
                              kLastStatus}));
  // Stacked, the third column comes under the first two.
  EXPECT_EQ(TabStopsInScreenOrder(Arrangement::Stacked),
            (std::vector<int>{kDeviceStatus, kDeviceSerialNo, kBootloaderVersion, kUpgradeMode, kDeviceSoftwareVersion,
                              kFileSoftwareVersion, kBrowseFile, kPathEdit, kUpgrade, kCancel, kMessageEdit,
                              kLastStatus}));
}

}  // namespace
}  // namespace tavix
