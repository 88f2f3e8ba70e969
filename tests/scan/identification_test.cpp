// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ports/window_ops.h"
#include "scan_fixture.h"

namespace tavix::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks how a scan turns a unit's identity reports into the session's DeviceIdentity, the
// window's texts and controls, and the trace. Short-form cases take the versions from a 64-byte
// first report, which FirstForm can lay out byte by byte to feed in malformed content; long-form
// cases take them from a second report. The remaining cases cover a foreign hardware tag, a
// missing second answer and a silent unit. Put overwrites bytes in place and never grows the
// report, so the text must fit behind its offset.
void Put(Bytes& report, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), report.begin() + at);
}

// A first-form identity report; `serial` fills bytes 1..15 as given, the
// rest of them 0xFF.
Bytes FirstForm(const Bytes& serial, const std::string& software, const std::string& mother,
                const std::string& slave, const std::string& tag = "V01", const std::string& marks = "   ") {
  Bytes report(64, 0);
  report[0] = 0x08;
  // The filler goes in before the serial is copied over it. "A1234" takes bytes 1 to 5 and leaves
  // 0xFF from byte 6 on, which is where the serial is expected to end.
  std::fill(report.begin() + 1, report.begin() + 16, 0xFF);
  std::copy(serial.begin(), serial.end(), report.begin() + 1);
  // The three versions sit back to back in eight-byte slots (16, 24, 32) with no terminator
  // between them. A longer text would spill into the next slot and be partly overwritten by the
  // Put that follows.
  Put(report, 16, software);
  Put(report, 24, mother);
  Put(report, 32, slave);
  Put(report, 40, tag);
  Put(report, 43, marks);
  return report;
}

// Gives the bare characters without a terminator. Serials are passed as bytes so that a case can
// also hold a raw 0xFF.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

using IdentificationTest = ScanTest;

TEST_F(IdentificationTest, ShortFormUnitIsIdentifiedShownAndChecked) {
  Plug(SimProfile{});  // SN000123, 01.02.03, B0.00.05, 00.00.07, V01
  ScanDevices(session);

  EXPECT_TRUE(session.unit.deviceReady);
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "SN000123");
  EXPECT_FALSE(session.unit.DeviceIdentity.serialMissing);
  EXPECT_EQ(session.unit.DeviceIdentity.softwareVersion, "01.02.03");
  EXPECT_EQ(session.unit.DeviceIdentity.motherBootVersion, "B0.00.05");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveBootVersion, "00.00.07");
  EXPECT_EQ(session.unit.DeviceIdentity.hardwareTag, "V01");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveType, 1);
  EXPECT_EQ(session.unit.DeviceIdentity.motherType, 1);
  EXPECT_EQ(window.fields[Field::DeviceStatus], "Tavix is connected");

  const std::vector<std::string> expected = {
      "SetControlEnabled: 1021 0",
      "SetControlEnabled: 1 1",
      "SetFieldText: 1070 SN000123",
      "SetFieldText: 1073 01.02.03",
      "SetFieldText: 1072 B0.00.05/00.00.07",
      "SetFieldText: 1074 Tavix is connected",
      "ShowMessage: Do you want to upgrade the device?  Browse a file for upgrade",
      "SetControlEnabled: 1019 1",
      "SetControlEnabled: 1 1",
  };
  const auto log = LogFrom("SetControlEnabled: 1021 0");
  ASSERT_GE(log.size(), expected.size() + 1);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + expected.size()), expected);
  // The automatic file check runs in between; the percent box loses its tab
  // stop last.
  EXPECT_EQ(log.back(), "SetPercentTabStop: 0");

  const std::vector<std::string> traces = {"tovin true --.-0:1", "\ntovin Slave Type: 1\n", "tovin true B_._0:1",
                                           "\ntovin Mother Type: 1\n"};
  auto all = Traces();
  auto from = std::find(all.begin(), all.end(), traces[0]);
  ASSERT_GE(std::distance(from, all.end()), 4);
  EXPECT_EQ(std::vector<std::string>(from, from + 4), traces);
}

TEST_F(IdentificationTest, ShortFormFieldsAreReadOrReplaced) {
  struct Case {
    const char* what;
    Bytes report;
    std::string serial;
    bool serialMissing;
    std::string software, mother, slave;
    // A type of 0 means that the version text matched no known variant.
    int motherType, slaveType;
  };
  const Bytes sn = Text("SN000123");
  // Worked examples: slave "00.00.07" gives type 1, "00.01.02" type 2 and "00.02.02" type 0;
  // mother "B0.00.05" gives 1 and "B0.01.05" gives 2. A serial whose first byte is 0xFF counts as
  // missing even though letters follow. An unreadable version is shown as "   NA   ", while its
  // type still comes from the received text, so slave "00-01-02" has type 2.
  const std::vector<Case> cases = {
      {"short serial", FirstForm(Text("A1234"), "01.02.03", "B0.00.05", "00.00.07"), "A1234", false, "01.02.03",
       "B0.00.05", "00.00.07", 1, 1},
      {"one-character serial", FirstForm(Text("Q"), "01.02.03", "B0.00.05", "00.00.07"), "Q", false, "01.02.03",
       "B0.00.05", "00.00.07", 1, 1},
      {"no serial", FirstForm({0xFF, 'Z', 'Z', 'Z'}, "01.02.03", "B0.00.05", "00.00.07"), "      NA       ", true,
       "01.02.03", "B0.00.05", "00.00.07", 1, 1},
      {"software not from 0", FirstForm(sn, "11.02.03", "B0.00.05", "00.00.07"), "SN000123", false, "Unknown",
       "B0.00.05", "00.00.07", 1, 1},
      {"slave variant 2", FirstForm(sn, "01.02.03", "B0.00.05", "00.01.02"), "SN000123", false, "01.02.03",
       "B0.00.05", "00.01.02", 1, 2},
      {"slave not recognised", FirstForm(sn, "01.02.03", "B0.00.05", "00.02.02"), "SN000123", false, "01.02.03",
       "B0.00.05", "00.02.02", 1, 0},
      {"mother variant 2", FirstForm(sn, "01.02.03", "B0.01.05", "00.00.02"), "SN000123", false, "01.02.03",
       "B0.01.05", "00.00.02", 2, 1},
      {"old mother loader", FirstForm(sn, "01.02.03", "00.00.03", "00.01.02"), "SN000123", false, "01.02.03",
       "00.00.03", "00.01.02", 0, 2},
      // Variants come from the texts as received, before the replacement.
      {"unreadable mother", FirstForm(sn, "01.02.03", "B234-678", "00.00.02"), "SN000123", false, "01.02.03",
       "   NA   ", "00.00.02", 2, 1},
      {"unreadable slave", FirstForm(sn, "01.02.03", "B0.00.05", "00-01-02"), "SN000123", false, "01.02.03",
       "B0.00.05", "   NA   ", 1, 2},
  };
  // The cases share one session, so values must also be overwritten from case to case:
  // serialMissing, for example, has to return to false after the "no serial" case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimUnitProfile unit;
    unit.identityReport = c.report;
    Plug(OneUnit(unit));
    ScanDevices(session);
    // Unreadable or missing fields do not make the identification fail; the unit still counts as
    // ready.
    EXPECT_TRUE(session.unit.deviceReady);
    EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, c.serial);
    EXPECT_EQ(session.unit.DeviceIdentity.serialMissing, c.serialMissing);
    EXPECT_EQ(session.unit.DeviceIdentity.softwareVersion, c.software);
    EXPECT_EQ(session.unit.DeviceIdentity.motherBootVersion, c.mother);
    EXPECT_EQ(session.unit.DeviceIdentity.slaveBootVersion, c.slave);
    EXPECT_EQ(session.unit.DeviceIdentity.motherType, c.motherType);
    EXPECT_EQ(session.unit.DeviceIdentity.slaveType, c.slaveType);
    EXPECT_EQ(window.fields[Field::DeviceSerialNo], c.serial);
    EXPECT_EQ(window.fields[Field::DeviceSoftwareVersion], c.software);
    EXPECT_EQ(window.fields[Field::BootloaderVersion], c.mother + "/" + c.slave);
  }
}

TEST_F(IdentificationTest, OtherHardwareTagEndsAfterStoringTheSerial) {
  // A marker text, to show that the status is neither set to connected nor cleared.
  window.fields[Field::DeviceStatus] = "before";
  SimUnitProfile unit;
  unit.serial = "SN777";
  unit.hardwareTag = "V02";
  SimProfile profile;
  profile.units = {unit, unit};  // two of them: still no multiple-unit warning
  Plug(profile);
  ScanDevices(session);

  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "SN777");
  EXPECT_EQ(session.unit.DeviceIdentity.hardwareTag, "V02");
  // Ready here means that the unit has answered, not that it can be upgraded; stoppedAtTag tells
  // the two apart.
  EXPECT_TRUE(session.unit.deviceReady);
  EXPECT_TRUE(session.unit.stoppedAtTag);
  EXPECT_EQ(window.message, "Incompatible Hardware.");
  EXPECT_FALSE(window.enabled[Control::BrowseFile]);
  EXPECT_FALSE(window.enabled[Control::Upgrade]);
  EXPECT_TRUE(window.enabled[Control::PathEdit]);
  EXPECT_EQ(window.fields[Field::DeviceStatus], "before");
  // Uses count because [] would insert an empty entry. The serial reaches the session but is not
  // shown in the window.
  EXPECT_EQ(window.fields.count(Field::DeviceSerialNo), 0u);
  EXPECT_TRUE(window.warnings.empty());
  EXPECT_TRUE(window.beeps.empty());
  EXPECT_TRUE(window.LogOf("SetPercentTabStop").empty());
  // Being the last entry, it shows that the scan does nothing more to the window after the tag is
  // refused, neither a file check nor the tab stop change.
  EXPECT_EQ(window.log.back(), "SetControlEnabled: 1020 0");
}

TEST_F(IdentificationTest, LongFormVersionsComeFromTheSecondReport) {
  SimUnitProfile unit;
  unit.longVersions = true;
  // These texts are 14 characters long and would not fit the eight-byte slots of the short form.
  unit.softwareVersion = "01.02.03.04.05";
  unit.motherBootVersion = "B0.01.00.00.01";
  unit.slaveBootVersion = "00.01.02.03.04";
  Plug(OneUnit(unit));
  ScanDevices(session);

  EXPECT_TRUE(session.unit.deviceReady);
  EXPECT_EQ(session.unit.DeviceIdentity.softwareVersion, "01.02.03.04.05");
  EXPECT_EQ(session.unit.DeviceIdentity.motherBootVersion, "B0.01.00.00.01");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveBootVersion, "00.01.02.03.04");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveType, 2);
  EXPECT_EQ(session.unit.DeviceIdentity.motherType, 2);
  EXPECT_EQ(window.fields[Field::BootloaderVersion], "B0.01.00.00.01/00.01.02.03.04");
  EXPECT_EQ(window.fields[Field::DeviceStatus], "Tavix is connected");
  // The received versions are traced first, then the slave's variant and finally the mother's; the
  // six lines must follow one another without a gap.
  const std::vector<std::string> traces = {"\ntovin boot ver: B0.01.00.00.01\n",
                                           "\ntovin slave boot ver: 00.01.02.03.04\n",
                                           "tovin true __._0:2",
                                           "\ntovin Slave Type: 2\n",
                                           "tovin true B-.-1:2",
                                           "\ntovin Mother Type: 2\n"};
  auto all = Traces();
  auto from = std::find(all.begin(), all.end(), traces[0]);
  ASSERT_GE(std::distance(from, all.end()), 6);
  EXPECT_EQ(std::vector<std::string>(from, from + 6), traces);

  // An unreadable long slave version is replaced before its variant is read.
  unit.slaveBootVersion = "00010203040506";
  Plug(OneUnit(unit));
  ScanDevices(session);
  EXPECT_EQ(session.unit.DeviceIdentity.slaveBootVersion, "   NA   ");
  // Differs from the short form, where an unreadable "00-01-02" still gives type 2: here the type
  // is read from the "   NA   " put in its place, which matches no variant.
  EXPECT_EQ(session.unit.DeviceIdentity.slaveType, 0);
  EXPECT_TRUE(Traced("\ntovin slave boot ver:    NA   \n"));
}

TEST_F(IdentificationTest, LongFormWithoutSecondAnswerKeepsThePreviousVersions) {
  // A complete identification first, so that the session holds known versions that the next scan
  // could overwrite.
  Plug(SimProfile{});
  ScanDevices(session);
  ASSERT_TRUE(session.unit.deviceReady);

  SimUnitProfile unit;
  unit.serial = "SN999";
  unit.longVersions = true;
  unit.readVersionsAnswers = false;
  // Would give slave type 2 if it were read, so the type 1 expected below must come from the
  // earlier unit.
  unit.slaveBootVersion = "00.01.02.03.04";
  Plug(OneUnit(unit));
  window.log.clear();
  ScanDevices(session);

  EXPECT_FALSE(session.unit.deviceReady);
  // The identity is now a mixture: the serial belongs to the new unit and the versions to the
  // previous one. It is deviceReady being false that marks it as incomplete.
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "SN999");
  EXPECT_EQ(session.unit.DeviceIdentity.softwareVersion, "01.02.03");
  EXPECT_EQ(session.unit.DeviceIdentity.motherBootVersion, "B0.00.05");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveBootVersion, "00.00.07");
  EXPECT_EQ(session.unit.DeviceIdentity.slaveType, 1);
  EXPECT_EQ(session.unit.DeviceIdentity.motherType, 1);
  EXPECT_EQ(window.fields[Field::DeviceSerialNo], "SN999");
  // The rest of the ending is a silent unit's (SilentUnitGetsTheConnectNote).
  EXPECT_EQ(window.Messages(), std::vector<std::string>{"Communication error: Reset the device and try again"});
}

TEST_F(IdentificationTest, SilentUnitGetsTheConnectNote) {
  // Filled so that the clearing of field 1074 in the expected log has a visible text to remove.
  window.fields[Field::DeviceStatus] = "Tavix is connected";
  SimUnitProfile unit;
  unit.identifyAnswers = false;
  Plug(OneUnit(unit));
  ScanDevices(session);

  EXPECT_FALSE(session.unit.deviceReady);
  // Compares the whole rest of the log, so an extra window operation after the note, or a
  // different order, fails as well.
  EXPECT_EQ(LogFrom("ShowMessage"),
            (std::vector<std::string>{"ShowMessage: " + std::string(kConnectNote), "SetFieldText: 1074 ", "ErrorBeep",
                                      "SetControlEnabled: 1019 0", "SetControlEnabled: 1020 0",
                                      "SetControlEnabled: 1 0", "SetPercentTabStop: 0"}));
}

}  // namespace
}  // namespace tavix::testing
