// SPDX-License-Identifier: MIT
#include "sim/sim_profile.h"

#include <gtest/gtest.h>

#include "channel/answer_wait.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

// Runs JSON text through the profile parser and checks what comes back: a result that holds either
// a filled profile or an error text. The accepted inputs cover the defaults, each key, answer
// lists and delayed answers, and a table of rejected inputs checks that the error points at the
// failing key. Answers are read by request index, with an index past the end of a list giving its
// last entry. The file loader is checked for a path that cannot be read. The last test pushes a
// wait scale into state that outlives the profile, so it has to put the old value back.
TEST(SimProfile, EmptyProfileIsOneReadyUnitThatAcceptsAnyFile) {
  const SimProfileLoad load = ParseSimProfile("{}");
  // Stops the test here on failure, because the lines below dereference the optional profile; the
  // parser's error text is printed as the reason.
  ASSERT_TRUE(load.profile) << load.error;
  ASSERT_EQ(load.profile->units.size(), 1u);
  const SimUnitProfile& unit = load.profile->units[0];
  EXPECT_EQ(unit.productId, 0xA1D3);
  EXPECT_EQ(unit.validateVerdict, 0x11);
  // Compares a whole answer sequence with a plain value. This holds for an answer without delay;
  // the same answer with a delay does not compare equal.
  EXPECT_TRUE(unit.identifyAnswers == true && unit.readVersionsAnswers == true && unit.startAnswers == true);
  EXPECT_TRUE(unit.blocks.empty());
  EXPECT_EQ(unit.timing, SimTiming::None);
  EXPECT_EQ(load.profile->waitScale, 1.0);
}

TEST(SimProfile, EveryKeyIsRead) {
  const SimProfileLoad load = ParseSimProfile(R"({
    "units": [ { "productId": "a366", "serial": null, "softwareVersion": "01.02.03.04.05",
                 "motherBootVersion": "B0.00.05", "slaveBootVersion": "00.01.07", "hardwareTag": "V02",
                 "longVersions": true, "identityReport": "08 41 ff", "versionsReport": null,
                 "inputReportLength": 46, "outputReportLength": 64, "descriptionReadable": false,
                 "identify": "silent", "readVersions": "silent", "validate": 66, "start": "silent",
                 "blocks": [ { "at": 5, "do": "fail" }, { "at": 300, "do": "unplug" } ],
                 "timing": "usb-full-speed" },
               { "validate": "reject" } ],
    "foreign": [ { "productId": "0x5740" } ],
    "waitScale": 0.01 })");
  ASSERT_TRUE(load.profile) << load.error;
  const SimProfile& profile = *load.profile;
  ASSERT_EQ(profile.units.size(), 2u);
  const SimUnitProfile& unit = profile.units[0];
  EXPECT_EQ(unit.productId, 0xA366);
  EXPECT_FALSE(unit.serial);
  EXPECT_EQ(unit.softwareVersion, "01.02.03.04.05");
  EXPECT_EQ(unit.hardwareTag, "V02");
  EXPECT_TRUE(unit.longVersions);
  EXPECT_EQ(unit.identityReport, (std::vector<std::uint8_t>{0x08, 0x41, 0xFF}));
  EXPECT_FALSE(unit.versionsReport);
  EXPECT_EQ(unit.inputReportLength, 46);
  EXPECT_EQ(unit.outputReportLength, 64);
  EXPECT_FALSE(unit.descriptionReadable);
  EXPECT_TRUE(unit.identifyAnswers == false && unit.readVersionsAnswers == false && unit.startAnswers == false);
  EXPECT_EQ(unit.validateVerdict, 66);
  ASSERT_EQ(unit.blocks.size(), 2u);
  EXPECT_EQ(unit.blocks[0].at, 5u);
  EXPECT_EQ(unit.blocks[0].fault, BlockFault::Fail);
  EXPECT_EQ(unit.blocks[1].fault, BlockFault::Unplug);
  EXPECT_EQ(unit.timing, SimTiming::UsbFullSpeed);
  EXPECT_EQ(profile.units[1].validateVerdict, 0x00);
  ASSERT_EQ(profile.foreign.size(), 1u);
  EXPECT_EQ(profile.foreign[0].productId, 0x5740);
  EXPECT_EQ(profile.foreign[0].vendorId, kTavixVendorId);
  EXPECT_EQ(profile.waitScale, 0.01);
  EXPECT_TRUE(ParseSimProfile(R"({"units": []})").profile->units.empty());
}

TEST(SimProfile, AnswerListsGiveOneAnswerPerRequestThenRepeatTheLast) {
  const SimProfileLoad load = ParseSimProfile(R"({"units": [{
    "identify": ["silent", "answer"], "validate": ["accept", "reject", 7, "silent"], "start": ["ready", "silent"],
    "blocks": [{"at": 4, "do": "resend-forever"}]}]})");
  ASSERT_TRUE(load.profile) << load.error;
  const SimUnitProfile& unit = load.profile->units[0];
  EXPECT_EQ(unit.identifyAnswers.At(0), false);
  EXPECT_EQ(unit.identifyAnswers.At(5), true);
  // One more entry than the list in the JSON: index 4 is past the end and repeats the last answer,
  // "silent", which is read as an empty optional.
  const std::optional<std::uint8_t> verdicts[] = {0x11, 0x00, 7, std::nullopt, std::nullopt};
  for (std::size_t n = 0; n < std::size(verdicts); ++n) EXPECT_EQ(unit.validateVerdict.At(n), verdicts[n]) << n;
  EXPECT_EQ(unit.startAnswers.At(0), true);
  EXPECT_EQ(unit.startAnswers.At(1), false);
  EXPECT_EQ(unit.blocks.at(0).fault, BlockFault::ResendForever);
}

// Every answer may be held: {"answer": …, "afterMs": n} beside the plain
// forms, in lists too, and on block rules.
TEST(SimProfile, HeldAnswersKeepTheirAnswerAndDelay) {
  using std::chrono::milliseconds;
  // Covers a held answer standing alone, at the start and inside of lists, and on block rules,
  // mixed with plain forms so that a delay cannot leak to a neighbouring entry.
  const SimProfileLoad load = ParseSimProfile(R"({"units": [{
    "identify": {"answer": "answer", "afterMs": 1500},
    "readVersions": ["silent", {"answer": "answer", "afterMs": 20}],
    "validate": ["accept", {"answer": "reject", "afterMs": 1500}, {"answer": 66, "afterMs": 0}, {"answer": "silent"}],
    "start": [{"answer": "ready", "afterMs": 600000}, "ready"],
    "blocks": [{"at": 40, "do": "ack", "afterMs": 1500}, {"at": 41, "do": "fail", "afterMs": 5},
               {"at": 42, "do": "resend-forever", "afterMs": 7}, {"at": 3, "do": "silent"}]}]})");
  ASSERT_TRUE(load.profile) << load.error;
  const SimUnitProfile& unit = load.profile->units[0];
  // A single held answer behaves as a list of one, so index 3 still gives its answer, and the
  // delay repeats along with it.
  EXPECT_EQ(unit.identifyAnswers.At(3), true);
  EXPECT_EQ(unit.identifyAnswers.DelayAt(3), milliseconds(1500));
  EXPECT_FALSE(unit.identifyAnswers == true);  // held, so not the plain answer
  EXPECT_EQ(unit.readVersionsAnswers.At(0), false);
  EXPECT_EQ(unit.readVersionsAnswers.DelayAt(0), milliseconds(0));
  EXPECT_EQ(unit.readVersionsAnswers.At(9), true);
  // Index 9 falls back to entry 1, the last one. Answer and delay have to use the same index rule,
  // or a repeated answer would lose its 20 ms.
  EXPECT_EQ(unit.readVersionsAnswers.DelayAt(9), milliseconds(20));
  const std::optional<std::uint8_t> verdicts[] = {0x11, 0x00, 66, std::nullopt, std::nullopt};
  // Runs in parallel with the verdicts. Entry 2 gives a delay of 0 and entry 3 leaves it out, and
  // both read as 0 ms; the fifth value checks the repeated last entry.
  const milliseconds delays[] = {0ms, 1500ms, 0ms, 0ms, 0ms};
  for (std::size_t n = 0; n < std::size(verdicts); ++n) {
    EXPECT_EQ(unit.validateVerdict.At(n), verdicts[n]) << n;
    EXPECT_EQ(unit.validateVerdict.DelayAt(n), delays[n]) << n;
  }
  // 600000 ms is the longest delay accepted; 600001 is refused in the table of invalid profiles.
  EXPECT_EQ(unit.startAnswers.DelayAt(0), milliseconds(600000));
  EXPECT_EQ(unit.startAnswers.DelayAt(1), milliseconds(0));
  ASSERT_EQ(unit.blocks.size(), 4u);
  EXPECT_EQ(unit.blocks[0].at, 40u);
  EXPECT_EQ(unit.blocks[0].fault, BlockFault::Ack);
  EXPECT_EQ(unit.blocks[0].after, milliseconds(1500));
  EXPECT_EQ(unit.blocks[1].fault, BlockFault::Fail);
  EXPECT_EQ(unit.blocks[1].after, milliseconds(5));
  EXPECT_EQ(unit.blocks[2].after, milliseconds(7));
  EXPECT_EQ(unit.blocks[3].after, milliseconds(0));
}

// "overtake" lets later answers pass: on answer objects, in lists and on
// block rules; an answer without it keeps its place.
TEST(SimProfile, OvertakeIsReadWhereAnAnswerIs) {
  const SimProfileLoad load = ParseSimProfile(R"({"units": [{
    "identify": {"answer": "answer", "afterMs": 1500, "overtake": true},
    "validate": ["accept", {"answer": "reject", "overtake": false}, {"answer": "accept", "overtake": true}],
    "blocks": [{"at": 4, "do": "fail", "afterMs": 10, "overtake": true}, {"at": 5, "do": "ack"}]}]})");
  ASSERT_TRUE(load.profile) << load.error;
  const SimUnitProfile& unit = load.profile->units[0];
  EXPECT_TRUE(unit.identifyAnswers.ExtrasAt(0).overtake);
  EXPECT_EQ(unit.identifyAnswers.DelayAt(0), std::chrono::milliseconds(1500));
  const bool overtakes[] = {false, false, true, true};
  for (std::size_t n = 0; n < std::size(overtakes); ++n)
    EXPECT_EQ(unit.validateVerdict.ExtrasAt(n).overtake, overtakes[n]) << n;
  EXPECT_FALSE(unit.startAnswers.ExtrasAt(0).overtake);
  EXPECT_TRUE(unit.blocks.at(0).extras.overtake);
  EXPECT_FALSE(unit.blocks.at(1).extras.overtake);
  // An answer that overtakes is not the plain answer.
  EXPECT_FALSE(ParseSimProfile(R"({"units": [{"start": {"answer": "ready", "overtake": true}}]})")
                   .profile->units[0]
                   .startAnswers == true);
}

// "then" is read on every answer object ("silent" too) and block rule but
// "unplug": the bytes as given (filled up only when sent), afterMs 0 unless
// told. A report as long as the unit's input reports is allowed, whichever
// key comes first.
TEST(SimProfile, ThenReportsAreReadWithTheirTimes) {
  using Reports = std::vector<FollowUpReport>;
  const std::string full(2 * 8, 'e');
  const SimProfileLoad load = ParseSimProfile(R"({"units": [{
    "identify": {"answer": "answer", "then": [{"report": "01 01 00"}, {"report": "08", "afterMs": 250}]},
    "readVersions": {"answer": "silent", "then": [{"report": "ff", "afterMs": 5}]},
    "validate": ["accept", {"answer": "accept", "afterMs": 10, "then": []}],
    "start": {"answer": "ready", "then": [{"report": ")" + full + R"("}]},
    "blocks": [{"at": 2, "do": "silent", "then": [{"report": "0103", "afterMs": 7}]},
               {"at": 3, "do": "resend-forever", "then": [{"report": "0100"}]}],
    "inputReportLength": 8}]})");
  ASSERT_TRUE(load.profile) << load.error;
  const SimUnitProfile& unit = load.profile->units[0];
  EXPECT_EQ(unit.identifyAnswers.ExtrasAt(0).then,
            (Reports{{{0x01, 0x01, 0x00}, 0ms}, {{0x08}, 250ms}}));
  EXPECT_EQ(unit.readVersionsAnswers.At(0), false);
  EXPECT_EQ(unit.readVersionsAnswers.ExtrasAt(0).then, (Reports{{{0xFF}, 5ms}}));
  EXPECT_TRUE(unit.validateVerdict.ExtrasAt(1).then.empty());
  EXPECT_EQ(unit.startAnswers.ExtrasAt(0).then, (Reports{{std::vector<std::uint8_t>(8, 0xEE), 0ms}}));
  EXPECT_EQ(unit.blocks.at(0).extras.then, (Reports{{{0x01, 0x03}, 7ms}}));
  EXPECT_EQ(unit.blocks.at(1).extras.then, (Reports{{{0x01, 0x00}, 0ms}}));
  EXPECT_FALSE(unit.identifyAnswers == true);  // not the plain answer
}

TEST(SimProfile, AckRulesMayAskForAnImage) {
  const SimProfileLoad load = ParseSimProfile(R"({"units": [{"blocks": [
    {"at": 0, "do": "ack", "ask": "mother", "onward": true}, {"at": 3, "do": "ack", "ask": "slave"},
    {"at": 4, "do": "ack", "ask": "mother", "onward": false}, {"at": 5, "do": "ack"}]}]})");
  ASSERT_TRUE(load.profile) << load.error;
  const std::vector<BlockFaultRule>& blocks = load.profile->units[0].blocks;
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0].ask, AskedImage::Mother);
  EXPECT_TRUE(blocks[0].onward);
  EXPECT_EQ(blocks[1].ask, AskedImage::Slave);
  EXPECT_FALSE(blocks[1].onward);
  EXPECT_EQ(blocks[2].ask, AskedImage::Mother);
  EXPECT_FALSE(blocks[2].onward);
  EXPECT_EQ(blocks[3].ask, AskedImage::BySizes);
}

TEST(SimProfile, InvalidProfileNamesTheFault) {
  struct Case {
    std::string json;
    const char* error;  // part of the error text
  };
  const Case cases[] = {
      {"{ \"units\": [ }", "not valid JSON"},
      {"[]", "profile: expected an object"},
      {R"({"unit": []})", "profile: unknown key \"unit\""},
      {R"({"units": {}})", "units: expected an array"},
      {R"({"units": [{"blcks": []}]})", "units[0]: unknown key \"blcks\""},
      {R"({"units": [{"productId": "a1g3"}]})", "units[0].productId"},
      {R"({"units": [{"serial": "SN0123456789ABCD"}]})", "units[0].serial: longer than 15"},
      {R"({"units": [{"softwareVersion": "01.02.03.04"}]})", "units[0].softwareVersion: longer than 8"},
      {R"({"units": [{"longVersions": true, "slaveBootVersion": "01.02.03.04.05.06"}]})",
       "units[0].slaveBootVersion: longer than 14"},
      {R"({"units": [{"hardwareTag": "V001"}]})", "units[0].hardwareTag"},
      {R"({"units": [{"identityReport": "08f"}]})", "units[0].identityReport: odd number"},
      {R"({"units": [{"identityReport": "0x08"}]})", "units[0].identityReport: not a hex digit"},
      {R"({"units": [{"inputReportLength": 0}]})", "units[0].inputReportLength"},
      {R"({"units": [{"identify": "ready"}]})", "units[0].identify"},
      {R"({"units": [{"start": "answer"}]})", "units[0].start"},
      {R"({"units": [{"validate": 256}]})", "units[0].validate"},
      {R"({"units": [{"blocks": [{"do": "fail"}]}]})", "units[0].blocks[0].at"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "explode"}]}]})", "units[0].blocks[0].do"},
      {R"({"units": [{"timing": "usb-high-speed"}]})", "units[0].timing"},
      {R"({"units": [{}, {"serial": 5}]})", "units[1].serial"},
      {R"({"foreign": [{}]})", "foreign[0]: missing \"productId\""},
      {R"({"units": [{"validate": []}]})", "units[0].validate: expected at least one"},
      {R"({"units": [{"identify": ["answer", "ready"]}]})", "units[0].identify[1]"},
      {R"({"waitScale": 0})", "waitScale"},
      {R"({"waitScale": 1e300})", "waitScale: expected a number from 0.001 to 100"},
      {R"({"waitScale": 0.0001})", "waitScale"},
      {R"({"units": [{"readVersions": "ready"}]})", "units[0].readVersions: expected \"answer\" or \"silent\""},
      // Held answers.
      {R"({"units": [{"validate": {"answer": "accept", "afterMs": -1}}]})",
       "units[0].validate.afterMs: expected a whole number of milliseconds from 0 to 600000"},
      {R"({"units": [{"identify": {"answer": "answer", "afterMs": 600001}}]})", "units[0].identify.afterMs"},
      {R"({"units": [{"start": {"answer": "ready", "afterMs": 1.5}}]})", "units[0].start.afterMs"},
      {R"({"units": [{"arriveAfterMs": 600001}]})", "units[0].arriveAfterMs: expected a whole number"},
      {R"({"units": [{"readVersions": {"answer": "answer", "afterMs": "1500"}}]})", "units[0].readVersions.afterMs"},
      {R"({"units": [{"identify": ["answer", {"afterMs": 10}]}]})", "units[0].identify[1]: missing \"answer\""},
      {R"({"units": [{"start": {"answer": "ready", "after": 10}}]})", "units[0].start: unknown key \"after\""},
      {R"({"units": [{"start": {"answer": "answer", "afterMs": 10}}]})",
       "units[0].start.answer: expected \"ready\" or \"silent\""},
      {R"({"units": [{"validate": [{"answer": 300}]}]})", "units[0].validate[0].answer"},
      {R"({"units": [{"validate": {"answer": "silent", "afterMs": 10}}]})",
       "units[0].validate.afterMs: \"silent\" has no answer to delay"},
      {R"({"units": [{"identify": {"answer": "silent", "afterMs": 0}}]})", "units[0].identify.afterMs"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "afterMs": true}]}]})",
       "units[0].blocks[0].afterMs: expected a whole number"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "unplug", "afterMs": 10}]}]})",
       "units[0].blocks[0].afterMs: \"unplug\" has no answer to delay"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "silent", "afterMs": 10}]}]})", "units[0].blocks[0].afterMs"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "after": 10}]}]})",
       "units[0].blocks[0]: unknown key \"after\""},
      // Answers that let later ones pass.
      {R"({"units": [{"validate": {"answer": "accept", "overtake": 1}}]})",
       "units[0].validate.overtake: expected true or false"},
      {R"({"units": [{"identify": ["answer", {"answer": "silent", "overtake": true}]}]})",
       "units[0].identify[1].overtake: \"silent\" has no answer for later ones to pass"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "overtake": "yes"}]}]})",
       "units[0].blocks[0].overtake: expected true or false"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "silent", "overtake": true}]}]})",
       "units[0].blocks[0].overtake: \"silent\" has no answer for later ones to pass"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "unplug", "overtake": true}]}]})", "units[0].blocks[0].overtake"},
      // Raw reports after an answer.
      {R"({"units": [{"identify": {"answer": "answer", "then": {"report": "01"}}}]})",
       "units[0].identify.then: expected an array"},
      {R"({"units": [{"identify": {"answer": "answer", "then": ["01"]}}]})",
       "units[0].identify.then[0]: expected an object"},
      {R"({"units": [{"validate": {"answer": "accept", "then": [{"afterMs": 5}]}}]})",
       "units[0].validate.then[0]: missing \"report\""},
      {R"({"units": [{"validate": {"answer": "accept", "then": [{"report": "01", "after": 5}]}}]})",
       "units[0].validate.then[0]: unknown key \"after\""},
      {R"({"units": [{"start": {"answer": "ready", "then": [{"report": "01"}, {"report": "0g"}]}}]})",
       "units[0].start.then[1].report: not a hex digit: 'g'"},
      {R"({"units": [{"start": {"answer": "ready", "then": [{"report": "010"}]}}]})",
       "units[0].start.then[0].report: odd number of hex digits"},
      {R"({"units": [{"start": {"answer": "ready", "then": [{"report": ""}]}}]})",
       "units[0].start.then[0].report: empty report"},
      {R"({"units": [{"start": {"answer": "ready", "then": [{"report": null}]}}]})",
       "units[0].start.then[0].report: expected hex digits"},
      {R"({"units": [{"readVersions": {"answer": "silent", "then": [{"report": "01", "afterMs": -5}]}}]})",
       "units[0].readVersions.then[0].afterMs: expected a whole number of milliseconds"},
      {R"({"units": [{"validate": {"answer": "accept", "then": [{"report": "01", "afterMs": 600001}]}}]})",
       "units[0].validate.then[0].afterMs"},
      {R"({"units": [{"identify": {"answer": "answer", "then": [{"report": ")" + std::string(130, '0') + R"("}]}}]})",
       "units[0].identify.then[0].report: 65 bytes, longer than the unit's input reports (64 bytes)"},
      {R"({"units": [{"identify": {"answer": "answer", "then": [{"report": "010203"}]}, "inputReportLength": 2}]})",
       "units[0].identify.then[0].report: 3 bytes, longer than the unit's input reports (2 bytes)"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "then": [{"report": "01", "afterMs": true}]}]}]})",
       "units[0].blocks[0].then[0].afterMs"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "unplug", "then": [{"report": "01"}]}]}]})",
       "units[0].blocks[0].then: \"unplug\": the unit is gone before it could send them"},
      // Asking for an image.
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "ask": "both"}]}]})",
       "units[0].blocks[0].ask: expected \"mother\" or \"slave\""},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "ask": 1}]}]})", "units[0].blocks[0].ask"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "fail", "ask": "slave"}]}]})",
       "units[0].blocks[0].ask: only an \"ack\" asks for an image; \"fail\" does not"},
      {R"({"units": [{"blocks": [{"at": 1, "do": "resend-forever", "ask": "mother"}]}]})",
       "units[0].blocks[0].ask: only an \"ack\""},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "onward": true}]}]})",
       "units[0].blocks[0].onward: needs \"ask\""},
      {R"({"units": [{"blocks": [{"at": 1, "do": "ack", "ask": "slave", "onward": "yes"}]}]})",
       "units[0].blocks[0].onward: expected true or false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const SimProfileLoad load = ParseSimProfile(c.json);
    EXPECT_FALSE(load.profile);
    EXPECT_NE(load.error.find(c.error), std::string::npos) << load.error;
  }
}

TEST(SimProfile, MissingFileIsNamed) {
  const SimProfileLoad load = LoadSimProfile("/nonexistent/unit.json");
  EXPECT_FALSE(load.profile);
  // The path has to appear in the message, so that a user who gave several files can tell which
  // one failed.
  EXPECT_NE(load.error.find("/nonexistent/unit.json"), std::string::npos);
}

TEST(SimProfile, WaitScaleIsRead) {
  EXPECT_EQ(ParseSimProfile(R"({"waitScale": 0.25})").profile->waitScale, 0.25);
}

}  // namespace
}  // namespace tavix::testing
