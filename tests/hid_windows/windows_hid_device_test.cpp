// SPDX-License-Identifier: MIT
#include "channel/windows/windows_hid_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "channel/windows/unit_lock.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A message pipe stands in for the unit: the device reads and writes the
// server end overlapped, as it would a HID handle; the test plays the unit
// at the client end, one message per report.
class PipeEnds : public ::testing::Test {
 protected:
  // The device's trace lines go to the system's debug output.
  const Tracer trace_;
  void SetUp() override {
    const std::wstring name = L"\\\\.\\pipe\\tavix-hid-test-" + std::to_wstring(GetCurrentProcessId());
    server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
    unit_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(unit_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (unit_ != INVALID_HANDLE_VALUE) CloseHandle(unit_);
  }

  HANDLE server_ = INVALID_HANDLE_VALUE;  // the device's once it is made
  HANDLE unit_ = INVALID_HANDLE_VALUE;
};

class PipeUnit : public PipeEnds {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PipeEnds::SetUp());
    device_ = std::make_unique<WindowsHidDevice>(server_, ReportLengths{8, 8}, nullptr, trace_);
  }
  void TearDown() override {
    device_.reset();
    PipeEnds::TearDown();
  }

  void UnitSends(const Bytes& report) {
    DWORD sent = 0;
    ASSERT_TRUE(WriteFile(unit_, report.data(), static_cast<DWORD>(report.size()), &sent, nullptr));
  }
  Bytes UnitReceives() {
    Bytes report(64);
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(unit_, report.data(), static_cast<DWORD>(report.size()), &got, nullptr));
    report.resize(got);
    return report;
  }
  void Unplug() {
    CloseHandle(unit_);
    unit_ = INVALID_HANDLE_VALUE;
  }

  std::unique_ptr<WindowsHidDevice> device_;
};

TEST_F(PipeUnit, ReadWaitsItsTimeoutThenTakesAReportThatCameMeanwhile) {
  std::uint8_t into[8] = {};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device_->Read(into, 25ms), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // The report arrives between two reads: the read still outstanding takes it.
  UnitSends({0x08, 'S', 'N', 0x01});
  EXPECT_EQ(device_->Read(into, 25ms), 4);
  EXPECT_EQ(Bytes(into, into + 4), (Bytes{0x08, 'S', 'N', 0x01}));
  // And the one after it.
  UnitSends({0x00, 0x01, 0x07});
  EXPECT_EQ(device_->Read(into, 1000ms), 3);
  EXPECT_EQ(into[2], 0x07);
}

// A read that waited long is cancelled and issued afresh (a class driver
// may hold a report back from a parked read): reports that come after it,
// and one that comes while the read is being renewed, each arrive once,
// in order.
TEST_F(PipeUnit, ARenewedReadLosesAndRepeatsNoReport) {
  std::uint8_t into[8] = {};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(device_->Read(into, 25ms), 0);  // past the renewal time
  UnitSends({0x00, 0x01, 0x01});
  UnitSends({0x00, 0x01, 0x02});
  EXPECT_EQ(device_->Read(into, 1000ms), 3);
  EXPECT_EQ(into[2], 0x01);
  EXPECT_EQ(device_->Read(into, 1000ms), 3);
  EXPECT_EQ(into[2], 0x02);
  for (std::uint8_t n = 3; n < 40; ++n) {
    for (int i = 0; i < n % 7; ++i) EXPECT_EQ(device_->Read(into, 20ms), 0);
    UnitSends({0x00, 0x01, n});
    ASSERT_EQ(device_->Read(into, 1000ms), 3);
    EXPECT_EQ(into[2], n);
  }
  EXPECT_EQ(device_->Read(into, 150ms), 0);
}

TEST_F(PipeUnit, WriteSendsTheWholeOutputReportLength) {
  ASSERT_TRUE(device_->Write(Bytes{0x01, 0x03, 0x55}));
  EXPECT_EQ(UnitReceives(), (Bytes{0x01, 0x03, 0x55, 0, 0, 0, 0, 0}));
  const Bytes tooLong(9, 0x01);
  EXPECT_FALSE(device_->Write(tooLong));
}

TEST_F(PipeUnit, AVanishedUnitFailsReadsAndWritesAtOnce) {
  std::uint8_t into[8] = {};
  EXPECT_EQ(device_->Read(into, 25ms), 0);  // a read is outstanding when it goes
  Unplug();
  EXPECT_EQ(device_->Read(into, 1000ms), -1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(device_->Read(into, 1000ms), -1);
  EXPECT_FALSE(device_->Write(Bytes{0x01}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

// The read buffer and its OVERLAPPED live in the device, so closing must
// cancel the outstanding read and wait until it has settled before they go.
// The test keeps a second handle to the device's end of the pipe: closing
// the device's own handle then leaves a read that was not cancelled running,
// and it takes the next report. The device is made in storage the test keeps
// and marks once the device is gone, so that such a read would also be seen
// writing over the mark.
TEST_F(PipeEnds, ClosingSettlesTheOutstandingReadBeforeItsBufferGoes) {
  HANDLE kept = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), server_, GetCurrentProcess(), &kept, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  alignas(WindowsHidDevice) std::byte storage[sizeof(WindowsHidDevice)];
  auto* device = new (storage) WindowsHidDevice(server_, ReportLengths{8, 8}, nullptr, trace_);
  std::uint8_t into[8] = {};
  ASSERT_EQ(device->Read(into, 10ms), 0);  // the read stays outstanding
  device->~WindowsHidDevice();
  constexpr std::byte kMark{0xA5};
  std::fill(std::begin(storage), std::end(storage), kMark);

  const Bytes report(8, 0x5A);
  DWORD sent = 0;
  ASSERT_TRUE(WriteFile(unit_, report.data(), static_cast<DWORD>(report.size()), &sent, nullptr));
  SleepEx(0, TRUE);  // a completion owed to this thread is delivered here
  DWORD waiting = 0;
  ASSERT_TRUE(PeekNamedPipe(kept, nullptr, 0, nullptr, &waiting, nullptr));
  EXPECT_EQ(waiting, report.size()) << "a read left running took the report";
  EXPECT_TRUE(std::all_of(std::begin(storage), std::end(storage), [&](std::byte b) { return b == kMark; }))
      << "something wrote into the closed device's memory";
  CloseHandle(kept);
}

}  // namespace
}  // namespace tavix::testing
