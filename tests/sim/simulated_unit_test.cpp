// SPDX-License-Identifier: MIT
#include "sim/simulated_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "unit_requests.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

// Byte 1 and byte 2 of an answer report.
struct Ack {
  // In the answer to a block, 1 asks for the next mother block and 2 for the next slave block,
  // while 0 and 3 come with a block that was not kept.
  std::uint8_t want;
  // Counts the blocks received since the start, modulo 256. In the answer to a validate request
  // the same byte holds the verdict instead.
  std::uint8_t sequence;
  bool operator==(const Ack&) const = default;
};

// Lets a failed comparison print readable values. The casts to int are needed because a stream
// prints an 8-bit integer as a character.
std::ostream& operator<<(std::ostream& out, const Ack& ack) {
  return out << "{" << int(ack.want) << ", " << int(ack.sequence) << "}";
}

// A response without answers gives an empty list, which is how the tests express silence. An
// answer shorter than three bytes makes at() throw.
std::vector<Ack> Acks(const UnitResponse& response) {
  std::vector<Ack> acks;
  for (const auto& answer : response.answers) acks.push_back({answer.at(1), answer.at(2)});
  return acks;
}

// The range must lie inside the report, as nothing is checked here. Zero bytes are copied like
// others, so padding shows up in comparisons.
std::string Text(const Bytes& report, std::size_t offset, std::size_t count) {
  return std::string(report.begin() + offset, report.begin() + offset + count);
}

// Plays the utility's side of a transfer for `count` blocks: the first block
// is mother block 0; after that the last answer's byte 1 picks the next
// mother block (1), the next slave block (2) or the same block again (other).
std::vector<Ack> Transfer(SimulatedUnit& unit, const Bytes& mother, const Bytes& slave, std::size_t count) {
  // The combined size of both images goes into each block, whichever image the block belongs to.
  const auto total = static_cast<std::uint32_t>(mother.size() + slave.size());
  std::vector<Ack> acks;
  // Each index moves on only when a new block is built. If the unit asks for the same block again,
  // the block built last is sent unchanged.
  std::size_t motherIndex = 0, slaveIndex = 0;
  Bytes block;
  std::uint8_t want = 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 || want == 1) block = ImageBlock(kMotherPart, total, BlockOf(mother, motherIndex++));
    else if (want == 2) block = ImageBlock(kSlavePart, total, BlockOf(slave, slaveIndex++));
    const UnitResponse response = unit.Receive(block);
    // Silence ends the transfer early, so the result can be shorter than `count`. Callers that
    // index into it must check its size first.
    if (response.answers.size() != 1) break;
    acks.push_back({response.answers[0].at(1), response.answers[0].at(2)});
    want = acks.back().want;
  }
  return acks;
}

TEST(SimulatedUnitIdentity, FirstFormPlacesEveryField) {
  SimulatedUnit unit{SimUnitProfile{}};
  const UnitResponse response = unit.Receive(IdentifyRequest());
  ASSERT_EQ(response.answers.size(), 1u);
  const Bytes& report = response.answers[0];
  ASSERT_EQ(report.size(), 64u);
  EXPECT_EQ(report[0], 0x08);
  EXPECT_EQ(Text(report, 1, 8), "SN000123");
  // The serial field is 15 bytes wide, from byte 1 to 15; the eight characters are followed by
  // seven bytes of 0xFF. The fields after it have fixed offsets and do not move with the serial's
  // length.
  EXPECT_EQ(Bytes(report.begin() + 9, report.begin() + 16), Bytes(7, 0xFF));
  EXPECT_EQ(Text(report, 16, 8), "01.02.03");
  EXPECT_EQ(Text(report, 24, 8), "B0.00.05");
  EXPECT_EQ(Text(report, 32, 8), "00.00.07");
  EXPECT_EQ(Text(report, 40, 3), "V01");
  EXPECT_EQ(Text(report, 43, 3), "   ");
  EXPECT_EQ(Bytes(report.begin() + 46, report.end()), Bytes(18, 0));
}

TEST(SimulatedUnitIdentity, NoSerialAndLongVersionsInTheSecondForm) {
  SimUnitProfile profile;
  profile.serial.reset();
  profile.longVersions = true;
  profile.softwareVersion = "01.02.03.04.05";
  profile.motherBootVersion = "B0.00.05.77";
  profile.slaveBootVersion = "00.01.07.00.01";
  SimulatedUnit unit{profile};

  const Bytes first = unit.Receive(IdentifyRequest()).answers.at(0);
  EXPECT_EQ(Bytes(first.begin() + 1, first.begin() + 16), Bytes(15, 0xFF));
  // With long versions byte 43 is 'X', where the default profile leaves a blank. The full texts
  // are then read from the second form.
  EXPECT_EQ(first[43], 'X');

  const Bytes second = unit.Receive(ReadVersionsRequest()).answers.at(0);
  EXPECT_EQ(second[0], 0x08);
  EXPECT_EQ(Text(second, 1, 14), "01.02.03.04.05");
  // The three version fields are 14 bytes each, at 1, 15 and 29. This text has 11 characters, so
  // three zero bytes fill the field; the explicit length keeps them, as a string built from the
  // literal alone would end at the first zero.
  EXPECT_EQ(Text(second, 15, 14), std::string("B0.00.05.77\0\0\0", 14));
  EXPECT_EQ(Text(second, 29, 14), "00.01.07.00.01");
}

TEST(SimulatedUnitIdentity, GivenReportIsSentAsIsAtTheReportLength) {
  SimUnitProfile profile;
  profile.identityReport = Bytes{0x08, 0x41, 0x42};
  profile.inputReportLength = 5;
  SimulatedUnit unit{profile};
  // A given report replaces the one built from the profile's fields. Its three bytes are filled up
  // with zeros to the input report length of 5.
  EXPECT_EQ(unit.Receive(IdentifyRequest()).answers.at(0), (Bytes{0x08, 0x41, 0x42, 0, 0}));
}

TEST(SimulatedUnitRequests, SilentStepsAndUnknownRequestsGoUnanswered) {
  struct Case {
    const char* name;
    std::function<void(SimUnitProfile&)> set;
    Bytes request;
  };
  // The first four rows silence one kind of request through the profile. The other four keep the
  // default profile and send something the unit does not answer at all, such as a block before any
  // start request.
  const Case cases[] = {
      {"identify", [](SimUnitProfile& p) { p.identifyAnswers = false; }, IdentifyRequest()},
      {"read versions", [](SimUnitProfile& p) { p.readVersionsAnswers = false; }, ReadVersionsRequest()},
      {"validate", [](SimUnitProfile& p) { p.validateVerdict = std::nullopt; }, ValidateRequest(10, 10)},
      {"start", [](SimUnitProfile& p) { p.startAnswers = false; }, StartRequest()},
      {"exit", [](SimUnitProfile&) {}, ExitRequest()},
      {"unknown command", [](SimUnitProfile&) {}, CommandRequest(0x09)},
      {"unknown report id", [](SimUnitProfile&) {}, Bytes{0x05, 0x01}},
      {"block before start", [](SimUnitProfile&) {}, ImageBlock(kMotherPart, 8, Bytes(8, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile profile;
    c.set(profile);
    SimulatedUnit unit{profile};
    EXPECT_TRUE(unit.Receive(c.request).answers.empty());
    // The block sent before the start request must not be counted either, or the numbering of a
    // later transfer would be off by one.
    EXPECT_EQ(unit.BlocksReceived(), 0u);
  }
}

TEST(SimulatedUnitRequests, ExitIsRecordedAndDropsHeldAnswers) {
  SimulatedUnit unit{SimUnitProfile{}};
  // Exit gets no answer of its own, but the response tells the caller to throw away answers still
  // being held. The flag belongs to this one response, as the identify request after it shows.
  EXPECT_TRUE(unit.Receive(ExitRequest()).dropsHeldAnswers);
  EXPECT_EQ(unit.ExitCount(), 1);
  EXPECT_FALSE(unit.Receive(IdentifyRequest()).dropsHeldAnswers);
}

// `answer` every time, held 1500 ms and letting later answers pass from
// the second request of its kind on.
template <typename T>
void HeldFromTheSecond(AnswerSequence<T>& sequence, T answer) {
  sequence.answers = {answer, answer};
  sequence.delays = {0ms, 1500ms};
  sequence.extras = {{}, {.overtake = true}};
}

// Each kind of request has its own count: the n-th request of a kind gets
// the delay and extras of the n-th entry (the last repeating), with its
// usual answer.
TEST(SimulatedUnitRequests, HeldAnswersFollowTheirKindsCount) {
  struct Case {
    const char* name;
    std::function<void(SimUnitProfile&)> hold;
    Bytes request;
    std::uint8_t byte0;
  };
  const Case cases[] = {
      {"identify", [](SimUnitProfile& p) { HeldFromTheSecond(p.identifyAnswers, true); }, IdentifyRequest(), 0x08},
      {"read versions", [](SimUnitProfile& p) { HeldFromTheSecond(p.readVersionsAnswers, true); },
       ReadVersionsRequest(), 0x08},
      {"validate", [](SimUnitProfile& p) { HeldFromTheSecond(p.validateVerdict, std::optional<std::uint8_t>(0x11)); },
       ValidateRequest(10, 10), 0x01},
      {"start", [](SimUnitProfile& p) { HeldFromTheSecond(p.startAnswers, true); }, StartRequest(), 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile profile;
    c.hold(profile);
    SimulatedUnit unit{profile};
    const Bytes other = c.request.at(1) == 0x01 ? ValidateRequest(10, 10) : IdentifyRequest();
    for (std::chrono::milliseconds delay : {0ms, 1500ms, 1500ms}) {
      // Requests of another kind between them do not move this kind's count.
      unit.Receive(other);
      const UnitResponse response = unit.Receive(c.request);
      ASSERT_EQ(response.answers.size(), 1u);
      EXPECT_EQ(response.answers[0].at(0), c.byte0);
      EXPECT_EQ(response.delay, delay);
      EXPECT_EQ(response.overtake, delay > 0ms);
    }
  }
}

// Raw reports go with the answer they follow, filled up to the input report
// length: after an answer, after a silent one, after a block rule's.
TEST(SimulatedUnitRequests, ThenReportsComeWithTheirAnswerAtTheInputReportLength) {
  using Reports = std::vector<FollowUpReport>;
  SimUnitProfile profile;
  profile.inputReportLength = 5;
  profile.identifyAnswers.extras = {{.then = {{{0x01, 0x02}, 20ms}}}};
  profile.validateVerdict = std::nullopt;
  profile.validateVerdict.extras = {{.then = {{{0x0A}, 0ms}, {{0x0B, 1, 2, 3, 4}, 9ms}}}};
  profile.blocks = {{0, BlockFault::Silent, 0ms, {.then = {{{0x01, 0x03}, 7ms}}}}};
  SimulatedUnit unit{profile};

  const UnitResponse identified = unit.Receive(IdentifyRequest());
  EXPECT_EQ(identified.answers.size(), 1u);
  EXPECT_EQ(identified.then, (Reports{{{0x01, 0x02, 0, 0, 0}, 20ms}}));
  const UnitResponse validated = unit.Receive(ValidateRequest(kBlockData, 0));
  EXPECT_TRUE(validated.answers.empty());
  EXPECT_EQ(validated.then, (Reports{{{0x0A, 0, 0, 0, 0}, 0ms}, {{0x0B, 1, 2, 3, 4}, 9ms}}));
  EXPECT_TRUE(unit.Receive(StartRequest()).then.empty());
  const UnitResponse block = unit.Receive(ImageBlock(kMotherPart, kBlockData, Pattern(kBlockData, 1)));
  EXPECT_TRUE(block.answers.empty());
  EXPECT_EQ(block.then, (Reports{{{0x01, 0x03, 0, 0, 0}, 7ms}}));
}

TEST(SimulatedUnitRequests, ValidateAnswersTheVerdictAndKeepsTheSizes) {
  // 0x42 is neither the accept nor the reject byte, and it must still pass through unchanged.
  const std::optional<std::uint8_t> verdicts[] = {0x11, 0x00, 0x42};
  for (auto verdict : verdicts) {
    SimUnitProfile profile;
    profile.validateVerdict = verdict;
    SimulatedUnit unit{profile};
    // The eight bytes of the mother size all differ, so a swapped byte order or a size cut to 32
    // bits would show up below.
    const Bytes request = ValidateRequest(0x0102030405060708, 0x1234);
    const UnitResponse response = unit.Receive(request);
    EXPECT_EQ(Acks(response), (std::vector<Ack>{{0x01, *verdict}}));
    // The sizes are kept whatever the verdict is, including a reject.
    EXPECT_EQ(unit.ToldMotherSize(), 0x0102030405060708u);
    EXPECT_EQ(unit.ToldSlaveSize(), 0x1234u);
    EXPECT_EQ(unit.LastFileFacts(), request);
  }
}

TEST(SimulatedUnitTransfer, AsksForMotherThenSlaveAndRebuildsBothImages) {
  SimulatedUnit unit{SimUnitProfile{}};
  const Bytes mother = Pattern(1500, 1);
  const Bytes slave = Pattern(1018, 2);
  // Validate tells the unit both sizes, and start makes it accept blocks. The sizes are what lets
  // it see when the mother image is complete and switch to asking for the slave.
  unit.Receive(ValidateRequest(mother.size(), slave.size()));
  EXPECT_EQ(Acks(unit.Receive(StartRequest())), (std::vector<Ack>{{0x01, 0x00}}));

  // Two blocks of each image, then one the unit no longer needs.
  EXPECT_EQ(Transfer(unit, mother, slave, 5), (std::vector<Ack>{{1, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}));
  // The images have exactly the told sizes, although their last blocks are not full, and the
  // surplus fifth block has added nothing.
  EXPECT_EQ(unit.MotherImage(), mother);
  EXPECT_EQ(unit.SlaveImage(), slave);
}

TEST(SimulatedUnitTransfer, SequenceNumberWrapsAfter255) {
  SimulatedUnit unit{SimUnitProfile{}};
  const Bytes mother = Pattern(300 * kBlockData, 3);
  unit.Receive(ValidateRequest(mother.size(), 0));
  unit.Receive(StartRequest());
  const std::vector<Ack> acks = Transfer(unit, mother, {}, 300);
  // The transfer helper may stop early, so the size is checked before indexing.
  ASSERT_EQ(acks.size(), 300u);
  // Block n is answered with n modulo 256: block 255 gives 255, block 256 gives 0 and block 299
  // gives 43. The last answer asks for a slave block even though the slave size is 0.
  EXPECT_EQ(acks[255], (Ack{1, 255}));
  EXPECT_EQ(acks[256], (Ack{1, 0}));
  EXPECT_EQ(acks[299], (Ack{2, 43}));
  EXPECT_EQ(unit.MotherImage(), mother);
}

TEST(SimulatedUnitTransfer, DamagedBlockIsAskedForAgainAndNotKept) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"data changed after the check", [](Bytes& b) { b[500] ^= 0x01; }},
      {"check changed", [](Bytes& b) { b[11] ^= 0x80; }},
      {"cut by a short output report", [](Bytes& b) { b.resize(64); }},
      {"unknown part", [](Bytes& b) { b[1] = 0x03; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedUnit unit{SimUnitProfile{}};
    const Bytes mother = Pattern(kBlockData, 4);
    unit.Receive(ValidateRequest(mother.size(), 0));
    unit.Receive(StartRequest());
    // The block is built whole first and damaged afterwards, so its check still describes the
    // undamaged data.
    Bytes damaged = ImageBlock(kMotherPart, kBlockData, mother);
    c.damage(damaged);
    // 0 asks for the same block again. The damaged block still uses up sequence number 0, so the
    // good copy below is answered with number 1.
    EXPECT_EQ(Acks(unit.Receive(damaged)), (std::vector<Ack>{{0x00, 0}}));
    EXPECT_TRUE(unit.MotherImage().empty());
    EXPECT_EQ(Acks(unit.Receive(ImageBlock(kMotherPart, kBlockData, mother))), (std::vector<Ack>{{0x02, 1}}));
    EXPECT_EQ(unit.MotherImage(), mother);
  }
}

TEST(SimulatedUnitTransfer, BlockFaultsHappenOnceAtTheirBlock) {
  struct Case {
    BlockFault fault;
    std::vector<Ack> answers;  // to block 1
    bool unplug;
  };
  const Case cases[] = {
      {BlockFault::Fail, {{0x03, 1}}, false},
      {BlockFault::Resend, {{0x00, 1}}, false},
      {BlockFault::Silent, {}, false},
      {BlockFault::Unplug, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    SimUnitProfile profile;
    // The rule's index counts from 0, so it hits the second block received.
    profile.blocks = {{1, c.fault}};
    SimulatedUnit unit{profile};
    const Bytes mother = Pattern(3 * kBlockData, 5);
    // Builds block n anew from the same image, so sending it again gives identical bytes.
    auto block = [&](std::size_t n) { return ImageBlock(kMotherPart, mother.size(), BlockOf(mother, n)); };
    unit.Receive(ValidateRequest(mother.size(), 0));
    unit.Receive(StartRequest());
    unit.Receive(block(0));

    // Even when the fault gives no answer, the block counts as received. That is why the repeated
    // block is answered with number 2 in all four cases, not with 1.
    const UnitResponse faulted = unit.Receive(block(1));
    EXPECT_EQ(Acks(faulted), c.answers);
    EXPECT_EQ(faulted.unplug, c.unplug);
    // The faulted block was not kept; sent again it is, under the next number.
    EXPECT_EQ(Acks(unit.Receive(block(1))), (std::vector<Ack>{{0x01, 2}}));

    // Spent: a fresh unit after a power cycle takes block 1 as any other.
    unit.PowerCycle();
    EXPECT_EQ(unit.BlocksReceived(), 0u);
    EXPECT_TRUE(unit.MotherImage().empty());
    unit.Receive(ValidateRequest(mother.size(), 0));
    unit.Receive(StartRequest());
    EXPECT_EQ(Transfer(unit, mother, {}, 3), (std::vector<Ack>{{1, 0}, {1, 1}, {2, 2}}));
    EXPECT_EQ(unit.MotherImage(), mother);
  }
}

// "ack" holds the answer of a block that is taken as any other; a delayed
// fault answers as the fault does, late. Both once, as every rule, and the
// rule's extras go with its answer.
TEST(SimulatedUnitTransfer, BlockRulesHoldTheirAnswerOnce) {
  struct Case {
    BlockFault fault;
    std::vector<Ack> answers;  // to block 1
    bool kept;
  };
  const Case cases[] = {
      {BlockFault::Ack, {{0x02, 1}}, true},
      {BlockFault::Fail, {{0x03, 1}}, false},
      {BlockFault::Resend, {{0x00, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    SimUnitProfile profile;
    profile.blocks = {{1, c.fault, std::chrono::milliseconds(1500), {.overtake = true}}};
    SimulatedUnit unit{profile};
    const Bytes mother = Pattern(2 * kBlockData, 5);
    auto block = [&](std::size_t n) { return ImageBlock(kMotherPart, mother.size(), BlockOf(mother, n)); };
    unit.Receive(ValidateRequest(mother.size(), 0));
    unit.Receive(StartRequest());
    EXPECT_EQ(unit.Receive(block(0)).delay.count(), 0);
    const UnitResponse held = unit.Receive(block(1));
    EXPECT_EQ(Acks(held), c.answers);
    EXPECT_EQ(held.delay, std::chrono::milliseconds(1500));
    EXPECT_TRUE(held.overtake);
    EXPECT_EQ(held.work, c.kept ? UnitWork::BlockWrite : UnitWork::None);
    EXPECT_EQ(unit.MotherImage() == mother, c.kept);
    // Spent: the same block again is answered at once, in its place.
    const UnitResponse again = unit.Receive(block(1));
    EXPECT_EQ(again.delay.count(), 0);
    EXPECT_FALSE(again.overtake);
  }
}

// "ask" chooses the image the answer asks for, whatever the told sizes say;
// "onward" from its block on. The utility follows the asks, so it sends
// mother blocks past the mother image or slave blocks early; the unit keeps
// each image only up to its told size.
TEST(SimulatedUnitTransfer, AskRulesChooseTheNextImage) {
  struct Case {
    const char* name;
    BlockFaultRule rule;
    std::vector<Ack> acks;
    bool motherWhole, slaveWhole;
  };
  const Case cases[] = {
      {"by the sizes", {0, BlockFault::Ack}, {{1, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}, true, true},
      {"mother once", {1, BlockFault::Ack, 0ms, {}, AskedImage::Mother}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}},
       true, true},
      {"slave once, before mother is whole", {0, BlockFault::Ack, 0ms, {}, AskedImage::Slave},
       {{2, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}}, true, true},
      {"mother onward", {1, BlockFault::Ack, 0ms, {}, AskedImage::Mother, true},
       {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}, true, false},
      {"slave onward", {0, BlockFault::Ack, 0ms, {}, AskedImage::Slave, true},
       {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimUnitProfile profile;
    profile.blocks = {c.rule};
    SimulatedUnit unit{profile};
    const Bytes mother = Pattern(2 * kBlockData, 6);
    const Bytes slave = Pattern(kBlockData + 10, 7);
    unit.Receive(ValidateRequest(mother.size(), slave.size()));
    unit.Receive(StartRequest());
    EXPECT_EQ(Transfer(unit, mother, slave, 5), c.acks);
    // Whole, or the start of the image: never more than its told size.
    const auto startOf = [](const Bytes& kept, const Bytes& image) {
      return kept.size() <= image.size() && std::equal(kept.begin(), kept.end(), image.begin());
    };
    EXPECT_TRUE(startOf(unit.MotherImage(), mother));
    EXPECT_TRUE(startOf(unit.SlaveImage(), slave));
    EXPECT_EQ(unit.MotherImage() == mother, c.motherWhole);
    EXPECT_EQ(unit.SlaveImage() == slave, c.slaveWhole);
  }
}

// "onward" changes only what an acknowledgement asks for: a fault, a
// damaged block and "resend-forever" answer as ever; it holds in the next
// transfer too.
TEST(SimulatedUnitTransfer, OnwardAskLeavesOtherAnswersAlone) {
  SimUnitProfile profile;
  profile.blocks = {{0, BlockFault::Ack, 0ms, {}, AskedImage::Slave, true}, {2, BlockFault::Fail},
                    {4, BlockFault::ResendForever}};
  SimulatedUnit unit{profile};
  const Bytes mother = Pattern(5 * kBlockData, 8);
  const auto block = [&](std::size_t n) { return ImageBlock(kMotherPart, mother.size(), BlockOf(mother, n)); };
  unit.Receive(ValidateRequest(mother.size(), 0));
  unit.Receive(StartRequest());
  Bytes damaged = block(3);
  damaged[500] ^= 0x01;
  EXPECT_EQ(Acks(unit.Receive(block(0))), (std::vector<Ack>{{2, 0}}));
  EXPECT_EQ(Acks(unit.Receive(block(1))), (std::vector<Ack>{{2, 1}}));
  EXPECT_EQ(Acks(unit.Receive(block(2))), (std::vector<Ack>{{3, 2}}));
  EXPECT_EQ(Acks(unit.Receive(damaged)), (std::vector<Ack>{{0, 3}}));
  EXPECT_EQ(Acks(unit.Receive(block(2))), (std::vector<Ack>{{0, 4}}));

  unit.PowerCycle();
  unit.Receive(ValidateRequest(mother.size(), 0));
  unit.Receive(StartRequest());
  EXPECT_EQ(Acks(unit.Receive(block(0))), (std::vector<Ack>{{2, 0}}));
}

TEST(SimulatedUnitTransfer, ResendForeverAsksForEveryBlockFromItsIndexAgain) {
  SimUnitProfile profile;
  // Unlike the other faults, this rule is not used up by its first block; it applies to block
  // index 1 and those after it.
  profile.blocks = {{1, BlockFault::ResendForever}};
  SimulatedUnit unit{profile};
  const Bytes mother = Pattern(3 * kBlockData, 5);
  unit.Receive(ValidateRequest(mother.size(), 0));
  unit.Receive(StartRequest());
  EXPECT_EQ(Acks(unit.Receive(ImageBlock(kMotherPart, mother.size(), BlockOf(mother, 0)))), (std::vector<Ack>{{1, 0}}));
  // 39 tries in a row get the same request to resend, while the sequence number keeps rising from
  // 1 to 39.
  for (std::uint8_t n = 1; n < 40; ++n)
    EXPECT_EQ(Acks(unit.Receive(ImageBlock(kMotherPart, mother.size(), BlockOf(mother, 1)))),
              (std::vector<Ack>{{0x00, n}}));
}

TEST(SimulatedUnit, AnswerListsFollowTheRequestsOverPowerCycles) {
  SimUnitProfile profile;
  // Two-entry lists: the first request of a kind gets entry 0, and later ones get entry 1.
  profile.validateVerdict.answers = {0x11, 0x00};
  profile.identifyAnswers.answers = {false, true};
  SimulatedUnit unit{profile};
  EXPECT_TRUE(unit.Receive(IdentifyRequest()).answers.empty());
  unit.PowerCycle();
  // The count of identify requests carries over the power cycle, so this is request 1 and gets an
  // answer. If the cycle reset the count, the unit would be silent again.
  EXPECT_EQ(unit.Receive(IdentifyRequest()).answers.size(), 1u);
  EXPECT_EQ(Acks(unit.Receive(ValidateRequest(10, 10))), (std::vector<Ack>{{0x01, 0x11}}));
  // Requests 1 to 3 run past the end of the list and keep getting its last verdict, 0x00.
  for (int again = 0; again < 3; ++again)
    EXPECT_EQ(Acks(unit.Receive(ValidateRequest(10, 10))), (std::vector<Ack>{{0x01, 0x00}}));
}

}  // namespace
}  // namespace tavix::testing
