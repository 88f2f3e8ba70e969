// SPDX-License-Identifier: MIT
#pragma once
// The profile of a simulation: which units are plugged in, what each one says
// about itself, how it behaves at every step of an upgrade (answer, stay
// silent, reject, fail at a block, vanish) and how fast it answers. Read from
// JSON; every key has a default, so "{}" is one ready unit that accepts any
// file.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavix {

inline constexpr std::uint16_t kUnitVendorId = 0x0483;

// What the unit does at one block of a transfer.
enum class BlockFault {
  Fail,    // answers byte 1 = 3: "the upload has failed"
  Resend,  // answers byte 1 = 0: send the same block again
  Silent,  // answers nothing
  Unplug,  // vanishes from the bus
  ResendForever,  // answers byte 1 = 0 to this block and every one after it
};

// A fault at the block with index `at` (0 = the first block after the start
// request, counted over all blocks received, not modulo 256). Each fault
// happens once in the life of the unit, replugging included, so a retry after
// it can succeed.
struct BlockFaultRule {
  std::uint32_t at = 0;
  BlockFault fault = BlockFault::Fail;
};

// What the unit answers to the n-th request of one kind: one entry per
// request in order over the unit's life (replugging included), the last one
// repeating. A single entry is the same answer every time.
template <typename T>
struct AnswerSequence {
  std::vector<T> answers;

  // One answer, the same every time; `profile.startAnswers = false` reads so.
  template <typename U>
    requires std::constructible_from<T, U>
  AnswerSequence(U&& single) : answers{T(std::forward<U>(single))} {}  // NOLINT(google-explicit-constructor)
  T At(std::size_t n) const { return answers[std::min(n, answers.size() - 1)]; }
  bool operator==(const T& single) const { return answers.size() == 1 && answers.front() == single; }
};

enum class SimTiming {
  None,          // every answer is there at once
  UsbFullSpeed,  // bus and flash times of a full-speed unit (sim_timing.h)
};

struct SimUnitProfile {
  std::uint16_t productId = 0xA1D3;
  bool descriptionReadable = true;
  std::optional<std::string> serial = "SN000123";  // none: 0xFF in byte 1
  std::string softwareVersion = "01.02.03";
  std::string motherBootVersion = "B0.00.05";
  std::string slaveBootVersion = "00.00.07";
  std::string hardwareTag = "V01";
  bool longVersions = false;  // 'X' in byte 43; versions in the second form
  // A whole input report sent as is in place of the built one.
  std::optional<std::vector<std::uint8_t>> identityReport;
  std::optional<std::vector<std::uint8_t>> versionsReport;
  std::uint16_t inputReportLength = 64;
  std::uint16_t outputReportLength = 1024;
  AnswerSequence<bool> identifyAnswers = true;
  bool readVersionsAnswers = true;
  AnswerSequence<std::optional<std::uint8_t>> validateVerdict = 0x11;  // none: silent
  AnswerSequence<bool> startAnswers = true;
  std::vector<BlockFaultRule> blocks;
  SimTiming timing = SimTiming::None;
  // Another program holds the unit: every open of it is refused as in use.
  bool inUse = false;
};

// An interface with the unit's vendor id (by default) but not a unit.
struct SimForeignInterface {
  std::uint16_t vendorId = kUnitVendorId;
  std::uint16_t productId = 0x5740;
  std::uint16_t inputReportLength = 64;
  std::uint16_t outputReportLength = 64;
};

struct SimProfile {
  std::vector<SimUnitProfile> units{SimUnitProfile{}};
  std::vector<SimForeignInterface> foreign;
  double waitScale = 1.0;  // shrinks every answer wait (0.01: a hundredth)
};

// The range of waitScale a profile may set: beyond it the waits' arithmetic
// would overflow or every wait would end before any answer could come.
inline constexpr double kMinWaitScale = 0.001;
inline constexpr double kMaxWaitScale = 100;

// A parsed profile, or the reason the text is not one.
struct SimProfileLoad {
  std::optional<SimProfile> profile;
  std::string error;  // empty when `profile` is set
};

SimProfileLoad ParseSimProfile(std::string_view json);
SimProfileLoad LoadSimProfile(const std::filesystem::path& file);

// Sets the answer waits' scale to the profile's `waitScale`.
void ApplyWaitScale(const SimProfile& profile);

}  // namespace tavix
