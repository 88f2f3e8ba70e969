// SPDX-License-Identifier: MIT
#pragma once
// The bus and flash times of a unit on full-speed USB, as the simulated unit
// plays them with "usb-full-speed" timing. A full-speed interrupt endpoint
// moves one 64-byte packet per 1-ms frame, so a 1024-byte output report
// takes 16 ms; the unit's answer goes out in the frame after the request has
// arrived and its flash work is done.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "sim/simulated_unit.h"

namespace tavix {

inline constexpr std::size_t kUsbPacketBytes = 64;
inline constexpr std::chrono::microseconds kUsbFrame{1000};
// From the end of a request to its answer being readable.
inline constexpr std::chrono::microseconds kAnswerLatency{1000};
// CMD_START_UPGRADE: the unit erases the first flash page of its image.
inline constexpr std::chrono::microseconds kStartEraseTime{25000};
// Each IMAGE_BLOCK that passes its check: programming its 252 words.
inline constexpr std::chrono::microseconds kBlockWriteTime{4000};

// The flash time of the work a request gave the unit.
constexpr std::chrono::microseconds FlashTime(UnitWork work) {
  switch (work) {
    case UnitWork::None: return {};
    case UnitWork::Erase: return kStartEraseTime;
    case UnitWork::BlockWrite: return kBlockWriteTime;
  }
  return {};
}

// From the moment the unit received a request to its answer being ready by
// the unit's own work: the answer latency and flash work under
// "usb-full-speed" timing, nothing without timing.
constexpr std::chrono::microseconds WorkDelay(SimTiming timing, const UnitResponse& response) {
  return timing == SimTiming::UsbFullSpeed ? kAnswerLatency + FlashTime(response.work) : std::chrono::microseconds{0};
}

// From the moment the unit received a request to its answer being readable
// on its own account: its work (WorkDelay), but never before the profile's
// hold on the answer (`afterMs`) is over. Answers to earlier requests may
// hold it back further (AnswerSchedule).
constexpr std::chrono::microseconds AnswerDelay(SimTiming timing, const UnitResponse& response) {
  return std::max<std::chrono::microseconds>(WorkDelay(timing, response), response.delay);
}

// The time a report of `bytes` bytes occupies the bus (whole frames).
constexpr std::chrono::microseconds BusTime(std::size_t bytes) {
  return kUsbFrame * static_cast<std::int64_t>((bytes + kUsbPacketBytes - 1) / kUsbPacketBytes);
}

// The model's own total for an upgrade transfer: the start request with its
// erase, then `blocks` image blocks, each sent, written and answered, one at
// a time. Every request goes out as one report of `outputReportLength` bytes.
constexpr std::chrono::microseconds UsbFullSpeedTransferTime(std::size_t blocks,
                                                             std::uint16_t outputReportLength = 1024) {
  const auto request = BusTime(outputReportLength) + kAnswerLatency;
  return request + kStartEraseTime + static_cast<std::int64_t>(blocks) * (request + kBlockWriteTime);
}

}  // namespace tavix
