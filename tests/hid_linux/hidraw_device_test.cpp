// SPDX-License-Identifier: MIT
// The hidraw device's reads and writes, on a packet socket standing in for
// the node (it keeps report boundaries and hangs up like a removed unit),
// and the open's refusals of nodes that are no unit. Real hidraw nodes are
// exercised in the VM test.
#include "channel/linux/hidraw_device.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "channel/linux/linux_hid_backend.h"

namespace tavix {
namespace {

// The opens here trace to the system's debug output, as a backend without
// a session does.
const Tracer trace;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SocketNode {
  std::shared_ptr<HidrawDevice> device;
  int unit = -1;  // the far end: what the unit sends and receives

  explicit SocketNode(bool numbered) {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    device = std::make_shared<HidrawDevice>(fds[0], numbered, ReportLengths{64, 1024});
    unit = fds[1];
  }
  ~SocketNode() {
    if (unit >= 0) close(unit);
  }
  void Send(std::vector<std::uint8_t> report) const {
    ASSERT_EQ(write(unit, report.data(), report.size()), static_cast<ssize_t>(report.size()));
  }
};

TEST(HidrawDevice, ReadDeliversReportsWithTheirIdByte) {
  std::array<std::uint8_t, 8> buffer{};
  {
    SocketNode numbered(true);
    numbered.Send({0x08, 'A', 'B'});
    EXPECT_EQ(numbered.device->Read(buffer, 25ms), 3);
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3)), (std::vector<std::uint8_t>{0x08, 'A', 'B'}));
  }
  {
    // Without report ids hidraw delivers the data alone; the id byte 0 is
    // put in front, as the channel's readers expect.
    SocketNode unnumbered(false);
    unnumbered.Send({0x11, 0x22});
    EXPECT_EQ(unnumbered.device->Read(buffer, 25ms), 3);
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3)), (std::vector<std::uint8_t>{0x00, 0x11, 0x22}));
  }
  {
    // A report longer than the read is cut to it, never written past it.
    SocketNode numbered(true);
    numbered.Send(std::vector<std::uint8_t>(20, 0x5A));
    std::array<std::uint8_t, 12> guarded{};
    EXPECT_EQ(numbered.device->Read(std::span(guarded.data(), 4), 25ms), 4);
    EXPECT_EQ(guarded[3], 0x5A);
    EXPECT_EQ(guarded[4], 0x00);
  }
}

TEST(HidrawDevice, ReadWaitsForTheTimeoutThenReportsNothing) {
  SocketNode node(true);
  std::array<std::uint8_t, 64> buffer{};
  const auto start = Clock::now();
  EXPECT_EQ(node.device->Read(buffer, 25ms), 0);
  EXPECT_GE(Clock::now() - start, 20ms);
}

TEST(HidrawDevice, VanishedNodeFailsAtOnceAndKeepsFailing) {
  SocketNode node(true);
  close(node.unit);
  node.unit = -1;
  std::array<std::uint8_t, 64> buffer{};
  const auto start = Clock::now();
  EXPECT_EQ(node.device->Read(buffer, 1000ms), -1);
  EXPECT_EQ(node.device->Read(buffer, 1000ms), -1);
  EXPECT_LT(Clock::now() - start, 500ms);
  const std::array<std::uint8_t, 4> request{0x01, 0x04, 0xFF, 0xFF};
  EXPECT_FALSE(node.device->Write(request));
}

TEST(HidrawDevice, WriteSendsTheWholeReportAsGiven) {
  SocketNode node(true);
  std::vector<std::uint8_t> block(1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  block[0] = 0x02;
  EXPECT_TRUE(node.device->Write(block));
  std::vector<std::uint8_t> received(2048);
  ASSERT_EQ(read(node.unit, received.data(), received.size()), 1024);
  received.resize(1024);
  EXPECT_EQ(received, block);
}

TEST(OpenHidraw, NodesThatAreNoUnitAreRefusedWithTheCause) {
  const OpenResult missing = OpenHidraw("/dev/hidraw-none-such", trace);
  EXPECT_EQ(missing.device, nullptr);
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_NE(missing.reason.find("/dev/hidraw-none-such"), std::string::npos);

  // Opens, but has no report descriptor.
  const OpenResult notHid = OpenHidraw("/dev/null", trace);
  EXPECT_EQ(notHid.device, nullptr);
  EXPECT_NE(notHid.error, 0);
  EXPECT_FALSE(notHid.reason.empty());
}

TEST(LinuxHidBackend, ParsesTheHidIdOfTheParentDevice) {
  struct Case {
    const char* text;
    bool ok;
    std::uint16_t vendor, product;
  };
  const Case cases[] = {
      {"0003:00000483:0000A1D3", true, 0x0483, 0xA1D3},
      {"0003:00000483:0000a366", true, 0x0483, 0xA366},
      {"0005:0000046D:0000B023", true, 0x046D, 0xB023},
      {"0003:00000483", false, 0, 0},
      {"0003:00010483:0000A1D3", false, 0, 0},
      {"0003::0000A1D3", false, 0, 0},
      {"0003:0483:A1D3x", false, 0, 0},
  };
  for (const Case& c : cases) {
    std::uint16_t vendor = 0, product = 0;
    EXPECT_EQ(ParseHidId(c.text, vendor, product), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(vendor, c.vendor) << c.text;
    EXPECT_EQ(product, c.product) << c.text;
  }
}

}  // namespace
}  // namespace tavix
