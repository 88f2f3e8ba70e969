// SPDX-License-Identifier: MIT
#pragma once
// The profile of a simulation: which units are plugged in, what each one says
// about itself, how it behaves at every step of an upgrade (answer, stay
// silent, reject, fail at a block, vanish), how fast it answers and which
// answers it holds back. Read from JSON; every key has a default, so "{}" is
// one ready unit that accepts any file.
//
// A unit's "identify", "readVersions", "validate" and "start" each take one
// answer or a list of them (one per request, the last repeating). An answer
// is a plain value ("answer"/"ready", "accept", "reject", a verdict byte,
// "silent") or an object that holds it back: {"answer": "accept",
// "afterMs": 1500} is there 1500 ms after the request arrived. A block rule
// {"at": 40, "do": "ack", "afterMs": 1500} answers block 40 as usual, 1500 ms
// late; "fail", "resend" and "resend-forever" take "afterMs" too. afterMs is
// a whole number from 0 to 600000; "silent" and "unplug" have no answer to
// hold. "arriveAfterMs" plugs a unit in that long after the simulation began
// (same range).
//
// The unit answers in the order the requests came: an answer goes out at its
// own time (afterMs, or the bus and flash times of "usb-full-speed"), but
// never before an answer to an earlier request, so a held answer holds back
// the answers after it; answers due at the same moment go out in request
// order. "overtake": true on an answer object or a block rule lets later
// answers pass that answer: it holds back none of them, though it still
// waits, as they do, for earlier answers that keep their place. CMD_EXIT
// drops every answer not yet out when it arrives, the held ones and those
// waiting behind them alike, since the unit has left its upgrade mode;
// unplugging does the same. A dropped answer holds back nothing after it.
//
// Any answer object ("silent" too: {"answer": "silent", "then": [...]}) and
// any block rule but "unplug" may carry "then": [{"report": "010100",
// "afterMs": 20}, ...], raw input reports from byte 0 in hex (blanks
// allowed), zero-filled to the unit's input report length (a longer one is
// an error), each sent afterMs (default 0) after the answer goes out, or
// after the request arrived when the answer is silent. They go out in time
// order among the unit's other reports (at the same moment as their answer,
// after it) but hold back no answer; CMD_EXIT and unplugging drop those not
// out yet, as they drop answers. The in-process backend passes every such
// report on; on the kernel's bus (tavix-upgrade-sim --uhid) the kernel
// passes up only the report ids the unit declares (1 and 8), as it does for
// a real unit.
//
// An "ack" block rule may carry "ask": "mother" or "slave": its answer asks
// for that image next (byte 1 = 1 or 2), whatever the told sizes say; with
// "onward": true every acknowledgement from that block on does, in every
// transfer. {"at": 0, "do": "ack", "ask": "mother", "onward": true} asks
// for mother blocks only. The unit still keeps each block's data only up to
// the told size of the image the block is labelled with.
#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channel/unit_ids.h"

namespace tavix {


// What the unit does at one block of a transfer.
enum class BlockFault {
  Fail,    // answers byte 1 = 3: "the upload has failed"
  Resend,  // answers byte 1 = 0: send the same block again
  Silent,  // answers nothing
  Unplug,  // vanishes from the bus
  ResendForever,  // answers byte 1 = 0 to this block and every one after it
  Ack,     // no fault: the block is taken as any other; only its answer is held
};

// The longest an answer can be held: ten minutes, past every answer wait.
inline constexpr std::chrono::milliseconds kMaxAnswerDelay{600000};

// A raw input report the unit sends on its own after an answer ("then"),
// as a unit that sends stray or repeated reports does.
struct FollowUpReport {
  // From byte 0 (the report id); zero-filled to the unit's input report
  // length when sent.
  std::vector<std::uint8_t> report;
  // From the moment the answer goes out, or the request arrived when the
  // unit stays silent.
  std::chrono::milliseconds after{0};
  bool operator==(const FollowUpReport&) const = default;
};

// How one answer goes out, beside how long it is held.
struct AnswerExtras {
  // Later answers may go out before this one ("overtake"); by default they
  // wait for it.
  bool overtake = false;
  // Reports sent after it; they hold back no answer.
  std::vector<FollowUpReport> then{};
  bool operator==(const AnswerExtras&) const = default;
};

// The image an acknowledgement asks for next.
enum class AskedImage {
  BySizes,  // mother until the told mother size is received, then slave
  Mother,   // byte 1 = 1
  Slave,    // byte 1 = 2
};

// A fault at the block with index `at` (0 = the first block after the start
// request, counted over all blocks received, not modulo 256). Each fault
// happens once in the life of the unit, replugging included, so a retry after
// it can succeed. `after` holds the rule's answer that long after the block
// arrived ("ack", "fail", "resend"; for "resend-forever" each of its
// answers), so a test can act while the utility waits for it; `extras` say
// how that answer goes out. An "ack" rule's `ask` makes its answer ask for
// that image whatever the told sizes say; with `onward` every
// acknowledgement from block `at` on asks for it, in every transfer (like
// "resend-forever", it is never spent). Answers that ask for the block
// again or tell of a failure stay as they are.
struct BlockFaultRule {
  std::uint32_t at = 0;
  BlockFault fault = BlockFault::Fail;
  std::chrono::milliseconds after{0};
  AnswerExtras extras{};
  AskedImage ask = AskedImage::BySizes;
  bool onward = false;
};

// What the unit answers to the n-th request of one kind: one entry per
// request in order over the unit's life (replugging included), the last one
// repeating. A single entry is the same answer every time. `delays[i]` is
// how long the unit holds `answers[i]` after the request arrived, and
// `extras[i]` how it goes out; entries past the end of `delays` are not
// held, those past the end of `extras` have none.
template <typename T>
struct AnswerSequence {
  std::vector<T> answers;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<AnswerExtras> extras;

  // One answer, the same every time; `profile.startAnswers = false` reads so.
  template <typename U>
    requires std::constructible_from<T, U>
  AnswerSequence(U&& single) : answers{T(std::forward<U>(single))} {}  // NOLINT(google-explicit-constructor)
  std::size_t Entry(std::size_t n) const { return std::min(n, answers.size() - 1); }
  T At(std::size_t n) const { return answers[Entry(n)]; }
  std::chrono::milliseconds DelayAt(std::size_t n) const {
    return Entry(n) < delays.size() ? delays[Entry(n)] : std::chrono::milliseconds{0};
  }
  AnswerExtras ExtrasAt(std::size_t n) const { return Entry(n) < extras.size() ? extras[Entry(n)] : AnswerExtras{}; }
  // The same answer every time, never held, with no extras.
  bool operator==(const T& single) const {
    return answers.size() == 1 && answers.front() == single && DelayAt(0).count() == 0 &&
           ExtrasAt(0) == AnswerExtras{};
  }
};

enum class SimTiming {
  None,          // every answer is there at once
  UsbFullSpeed,  // bus and flash times of a full-speed unit (sim_timing.h)
};

struct SimUnitProfile {
  std::uint16_t productId = kTavixProductIds[0];
  bool descriptionReadable = true;
  std::optional<std::string> serial = "SN000123";  // none: 0xFF in byte 1
  std::string softwareVersion = "01.02.03";
  // One containing "00.00.03" is the old boot loader: it judges only the
  // short file facts and refuses the full ones.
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
  AnswerSequence<bool> readVersionsAnswers = true;
  AnswerSequence<std::optional<std::uint8_t>> validateVerdict = 0x11;  // none: silent
  AnswerSequence<bool> startAnswers = true;
  std::vector<BlockFaultRule> blocks;
  SimTiming timing = SimTiming::None;
  // Another program holds the unit: every open of it is refused as in use.
  bool inUse = false;
  // The unit is plugged in this long after the simulation began, as a user
  // would after starting the command ("arriveAfterMs"); 0: there from the
  // start.
  std::chrono::milliseconds arrivesAfter{0};
};

// An interface with the unit's vendor id (by default) but not a unit.
struct SimForeignInterface {
  std::uint16_t vendorId = kTavixVendorId;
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

}  // namespace tavix
