// SPDX-License-Identifier: MIT
#include "channel/windows/interface_path.h"

#include <gtest/gtest.h>

#include <string>

#include "channel/windows/report_lengths.h"

namespace tavix::testing {
namespace {

// Checks how Windows interface paths and report lengths are interpreted, using plain strings and
// numbers, so no device is needed. A path yields a vendor and product id and, separately, a lock
// name; a pair of lengths is either passed through or refused with a reason.
TEST(InterfacePath, IdsFromTheMarkers) {
  struct Case {
    const char* path;
    bool found;
    std::uint16_t vendor, product;
  };
  const Case cases[] = {
      {R"(\\?\hid#vid_0483&pid_a1d3#7&2d3f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", true, 0x0483, 0xA1D3},
      {R"(\\?\hid#vid_0483&pid_a366&mi_00#8&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", true, 0x0483, 0xA366},
      {R"(\\?\hid#vid_046d&pid_c52b#...)", true, 0x046D, 0xC52B},
      // The system writes the markers in lower case; upper case is not a marker.
      {R"(\\?\HID#VID_0483&PID_A1D3#7&2d3f)", false, 0, 0},
      {R"(\\?\hid#vid_0483#no-product)", false, 0, 0},
      {R"(\\?\hid#vid_04g3&pid_a1d3#)", false, 0, 0},
      {R"(\\?\hid#vid_0483&pid_a1)", false, 0, 0},
      {R"(\\?\hid#{00001124-0000-1000-8000-00805f9b34fb}_dev_vid&02046d_pid&b01a)", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Reset for each case because the ids are compared even after a refusal: with `pid_a1` the
    // vendor digits 0483 are good, yet vendor must still be 0, so no half result may be left
    // behind.
    std::uint16_t vendor = 0, product = 0;
    EXPECT_EQ(IdsFromInterfacePath(c.path, vendor, product), c.found) << c.path;
    EXPECT_EQ(vendor, c.vendor) << c.path;
    EXPECT_EQ(product, c.product) << c.path;
  }
}

TEST(InterfacePath, LockNameIgnoresCaseAndFitsAnObjectName) {
  const std::string path = R"(\\?\hid#vid_0483&pid_a1d3#7&2d3f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  const std::wstring name = UnitLockName(path);
  EXPECT_EQ(name, UnitLockName(R"(\\?\HID#VID_0483&PID_A1D3#7&2D3F&0&0000#{4D1E55B2-F16F-11CF-88CB-001111000030})"));
  // Only the last instance digit differs, so two units with equal ids still get separate locks.
  EXPECT_NE(name, UnitLockName(R"(\\?\hid#vid_0483&pid_a1d3#7&2d3f&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})"));
  // Windows reads a backslash in an object name as the end of a namespace prefix.
  EXPECT_EQ(name.find(L'\\'), std::wstring::npos);
  EXPECT_LT(name.size(), 64u);
  // The name's length must not grow with the path.
  EXPECT_EQ(UnitLockName(std::string(5000, 'x')).size(), name.size());
}

TEST(ReportLengths, CapsWithinTheBuffersAreTakenAsTheyAre) {
  std::string why;
  // 1024 is the largest length accepted, filling the buffer exactly.
  const auto unit = LengthsFromCaps(65, 1025 - 1, why);
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->input, 65);
  EXPECT_EQ(unit->output, 1024);
  EXPECT_TRUE(LengthsFromCaps(0, 0, why));
}

TEST(ReportLengths, LongerReportsAreRefusedWithTheReason) {
  // One direction a single byte over, 1025, is enough to refuse the pair.
  for (const auto& [input, output] : {std::pair{1025, 65}, std::pair{65, 1025}, std::pair{65535, 65535}}) {
    std::string why;
    EXPECT_FALSE(LengthsFromCaps(input, output, why)) << input << " " << output;
    EXPECT_NE(why.find("do not fit the 1024-byte report buffers"), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace tavix::testing
