// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "ports/window_ops.h"
#include "session/scan_outcome.h"
#include "test_waits.h"
#include "scan_fixture.h"

namespace tavix::testing {
namespace {

using namespace std::chrono_literals;

// Runs ScanDevices on a session whose backend holds simulated units, then checks what the scan
// left in the session, the recorded window and the trace. A case builds a SimProfile, plugs it in
// and scans; several then change the bus and scan the same session again, because the chosen unit
// and the report lengths carry over between scans. Where paths matter, an AliasBackend is
// installed after Plug, since Plug installs the bare simulation itself. Distinct serials tell
// which unit was opened.
SimUnitProfile UnitWithSerial(const std::string& serial) {
  SimUnitProfile unit;
  unit.serial = serial;
  return unit;
}

using DeviceScanTest = ScanTest;

TEST_F(DeviceScanTest, NoUnitGivesTheConnectNote) {
  window.fields[Field::DeviceStatus] = "Tavix is connected";
  window.fields[Field::FileSoftwareVersion] = "01.02.04";
  SimProfile none;
  none.units.clear();
  none.foreign = {SimForeignInterface{0x1234, 0xA1D3}};  // another vendor: not even incompatible
  Plug(none);
  ScanDevices(session);

  EXPECT_EQ(session.scan.deviceCount, 0);
  EXPECT_TRUE(session.channel.DeviceHandle.IsNone());
  EXPECT_FALSE(session.unit.deviceReady);
  EXPECT_EQ(window.message, kConnectNote);
  EXPECT_EQ(window.fields[Field::DeviceStatus], "");
  EXPECT_EQ(window.fields[Field::FileSoftwareVersion], "");
  EXPECT_EQ(window.beeps, std::vector<std::string>{"error"});
  for (Control c : {Control::BrowseFile, Control::Upgrade, Control::Cancel, Control::PathEdit})
    EXPECT_FALSE(window.enabled[c]) << static_cast<int>(c);
  EXPECT_TRUE(window.warnings.empty());

  // Without any backend the scan finds nothing either.
  session.SetBackend(nullptr);
  window.log.clear();
  ScanDevices(session);
  EXPECT_EQ(window.Messages(), std::vector<std::string>{kConnectNote});
}

TEST_F(DeviceScanTest, ForeignInterfaceOfTheVendorIsIncompatible) {
  window.fields[Field::DeviceStatus] = "kept";
  SimProfile foreignOnly;
  foreignOnly.units.clear();
  foreignOnly.foreign = {SimForeignInterface{}};  // vendor 0x0483, product 0x5740
  Plug(foreignOnly);
  ScanDevices(session);

  EXPECT_TRUE(session.channel.DeviceHandle.IsNone());
  EXPECT_EQ(session.scan.deviceCount, 0);
  // The text is shown twice and no connect note follows it; the status field is left alone too,
  // unlike in the scan that finds nothing.
  EXPECT_EQ(window.Messages(), (std::vector<std::string>{"Incompatible Hardware.", "Incompatible Hardware."}));
  EXPECT_EQ(window.fields[Field::DeviceStatus], "kept");
  EXPECT_EQ(window.beeps, std::vector<std::string>{"error"});

  // Next to a unit, the unit is opened and its identification takes over.
  SimProfile both;
  both.foreign = {SimForeignInterface{}};
  Plug(both);
  window.log.clear();
  ScanDevices(session);
  EXPECT_FALSE(session.channel.DeviceHandle.IsNone());
  EXPECT_TRUE(session.unit.deviceReady);
  const auto messages = window.Messages();
  // More messages may follow the two checked here, but fewer would make the indexing below run
  // past the end.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Incompatible Hardware.");
  EXPECT_EQ(messages[1], "Do you want to upgrade the device?  Browse a file for upgrade");
}

// Waiting for a unit, the window shows nothing of the unit that was there
// nor of the file checked with it: the unit unplugged, or only a foreign
// interface left in its place.
TEST_F(DeviceScanTest, WaitingForAUnitEmptiesTheBoxesOfTheUnitAndItsFile) {
  SimProfile foreignOnly;
  foreignOnly.units.clear();
  foreignOnly.foreign = {SimForeignInterface{}};
  struct Case {
    const char* name;
    std::function<void(SimBackend&)> takeAway;
  };
  const Case cases[] = {
      {"unplugged", [](SimBackend& sim) { ASSERT_TRUE(sim.Unplug(0)); }},
      {"a foreign interface in its place", [&](SimBackend&) { Plug(foreignOnly); }},
  };
  const Field boxes[] = {Field::DeviceSerialNo, Field::DeviceSoftwareVersion, Field::BootloaderVersion,
                         Field::FileSoftwareVersion, Field::UpgradeMode};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBackend& sim = Plug(SimProfile{});
    ScanDevices(session);
    ASSERT_TRUE(session.unit.deviceReady);
    // As a file check of the unit leaves them.
    window.fields[Field::FileSoftwareVersion] = "01.02.04";
    window.fields[Field::UpgradeMode] = "Firmware Upgrade";
    for (Field box : boxes) ASSERT_NE(window.fields[box], "") << static_cast<int>(box);

    c.takeAway(sim);
    ScanDevices(session);

    EXPECT_FALSE(session.unit.deviceReady);
    for (Field box : boxes) EXPECT_EQ(window.fields[box], "") << static_cast<int>(box);
  }
}

TEST_F(DeviceScanTest, SeveralUnitsAreSortedWarnedOfAndTheChoiceKeptByPath) {
  SimProfile two;
  two.units = {UnitWithSerial("UNIT0"), UnitWithSerial("UNIT1")};
  two.units[1].descriptionReadable = false;
  SimBackend& sim = Plug(two);
  AliasBackend backend(sim);
  backend.aliases = {{SimBackend::UnitPath(0), "/dev/B"}, {SimBackend::UnitPath(1), "/dev/a"}};
  session.SetBackend(&backend);

  ScanDevices(session);
  EXPECT_EQ(session.scan.deviceCount, 2);
  // Case-insensitive order: "/dev/a" before "/dev/B".
  EXPECT_EQ(session.scan.lists.paths, (std::vector<std::string>{"/dev/a", "/dev/B"}));
  EXPECT_EQ(session.scan.lists.names, (std::vector<std::string>{"Add the name of the device.", "Tavix is connected"}));
  EXPECT_EQ(window.deviceListPaths, session.scan.lists.paths);
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "UNIT1");
  // The warning follows the identification and its file check.
  EXPECT_EQ(LogFrom("ShowWarningBox"),
            (std::vector<std::string>{"ShowWarningBox: Multiple devices are attached \n", "ErrorBeep"}));

  // The chosen unit leaves: the first remaining one is chosen.
  ASSERT_TRUE(sim.Unplug(1));
  ScanDevices(session);
  EXPECT_EQ(session.scan.deviceCount, 1);
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "UNIT0");
  EXPECT_EQ(window.warnings.size(), 1u);

  // It comes back and sorts first, but the choice stays with the unit in use.
  ASSERT_TRUE(sim.Replug(1));
  ScanDevices(session);
  EXPECT_EQ(session.scan.deviceCount, 2);
  EXPECT_EQ(session.scan.lists.selection, 1);
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "UNIT0");
  EXPECT_EQ(window.warnings.size(), 2u);
}

TEST_F(DeviceScanTest, AGoneUnitHandsItsChoiceToTheFirstNotToALongerNodeName) {
  SimProfile three;
  three.units = {UnitWithSerial("UNIT0"), UnitWithSerial("UNIT1"), UnitWithSerial("UNIT2")};
  SimBackend& sim = Plug(three);
  AliasBackend backend(sim);
  backend.aliases = {{SimBackend::UnitPath(0), "/dev/hidraw1"},
                     {SimBackend::UnitPath(1), "/dev/hidraw10"},
                     {SimBackend::UnitPath(2), "/dev/hidraw0"}};
  session.SetBackend(&backend);
  ASSERT_TRUE(sim.Unplug(1));
  ASSERT_TRUE(sim.Unplug(2));
  ScanDevices(session);
  ASSERT_EQ(session.unit.DeviceIdentity.serialNumber, "UNIT0");

  ASSERT_TRUE(sim.Unplug(0));
  ASSERT_TRUE(sim.Replug(1));
  ASSERT_TRUE(sim.Replug(2));
  ScanDevices(session);
  EXPECT_EQ(session.scan.lists.paths, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw10"}));
  EXPECT_EQ(session.scan.lists.selection, 0);
  EXPECT_EQ(session.unit.DeviceIdentity.serialNumber, "UNIT2");
}

TEST_F(DeviceScanTest, ANewScanReplacesAndReleasesTheDevice) {
  SimUnitProfile small;
  small.inputReportLength = 64;
  Plug(OneUnit(small));
  ScanDevices(session);
  // A weak pointer watches the device without keeping it alive, so it expires once the last owner
  // has let go.
  std::weak_ptr<HidDevice> first = session.channel.DeviceHandle.Get();
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(session.channel.DeviceCaps.InputReportByteLength.load(), 64);

  SimUnitProfile large;
  large.inputReportLength = 128;
  // The fixture keeps the first backend alive, so the old device cannot expire merely because its
  // backend was destroyed.
  Plug(OneUnit(large));
  ScanDevices(session);
  EXPECT_TRUE(session.unit.deviceReady);
  EXPECT_EQ(session.channel.DeviceCaps.InputReportByteLength.load(), 128);
  // The reader may still finish a read on the old device; then it lets go.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!first.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(first.expired());
}

TEST_F(DeviceScanTest, PermissionDeniedIsTracedWithTheFix) {
  SimBackend& sim = Plug(SimProfile{});
  ScanDevices(session);
  ASSERT_TRUE(session.unit.deviceReady);

  AliasBackend backend(sim);
  backend.aliases = {{SimBackend::UnitPath(0), "/dev/hidraw7"}};
  backend.denied = {"/dev/hidraw7"};
  session.SetBackend(&backend);
  window.log.clear();
  ScanDevices(session);

  EXPECT_TRUE(Traced("\ntovin cannot open /dev/hidraw7: permission denied; install the udev rule "
                     "70-tavix-upgrade.rules and re-plug the unit\n"));
  EXPECT_TRUE(session.channel.DeviceHandle.IsNone());
  EXPECT_EQ(session.channel.DeviceCaps.InputReportByteLength.load(), 64);  // kept from the unit before
  // Nothing can be sent: the identification runs out of time.
  EXPECT_FALSE(session.unit.deviceReady);
  EXPECT_EQ(window.Messages(), std::vector<std::string>{kConnectNote});
}

// Each way a scan ends leaves its outcome: what the lists held, the open,
// the identification, and the multiple-unit warning over them all.
TEST_F(DeviceScanTest, EachWayAScanEndsLeavesItsOutcome) {
  EXPECT_EQ(session.LastScanOutcome(), std::nullopt);
  SimUnitProfile silent;
  silent.identifyAnswers = false;
  SimUnitProfile silentAtVersions;
  silentAtVersions.longVersions = true;
  silentAtVersions.readVersionsAnswers = false;
  SimUnitProfile held;
  held.inUse = true;
  SimUnitProfile otherTag;
  otherTag.hardwareTag = "V02";
  SimProfile none;
  none.units.clear();
  SimProfile foreignOnly = none;
  foreignOnly.foreign = {SimForeignInterface{}};
  SimProfile two;
  two.units = {UnitWithSerial("UNIT0"), UnitWithSerial("UNIT1")};
  struct Case {
    const char* name;
    SimProfile profile;
    bool denied;       // the unit's node refuses the open
    bool unanswered;   // no wait of the scan is answered: it may end soon
    ScanOutcome outcome;
  };
  const Case cases[] = {
      {"ready", SimProfile{}, false, false, ScanOutcome::Ready},
      {"none", none, false, false, ScanOutcome::NoUnit},
      {"foreign", foreignOnly, false, false, ScanOutcome::ForeignInterface},
      {"in use", OneUnit(held), false, false, ScanOutcome::UnitInUse},
      {"not opened", SimProfile{}, true, true, ScanOutcome::NotOpened},
      {"silent", OneUnit(silent), false, true, ScanOutcome::Silent},
      {"silent at the versions", OneUnit(silentAtVersions), false, false, ScanOutcome::SilentAtVersions},
      {"other hardware", OneUnit(otherTag), false, false, ScanOutcome::OtherHardware},
      {"two units", two, false, false, ScanOutcome::MultipleUnits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unanswered)
      TimeOutAfter(session, AnswerWaitKind::Identification, kSilentWait);
    else
      session.SetWaitScale(2.0);
    AliasBackend backend(Plug(c.profile));
    if (c.denied) backend.denied = {SimBackend::UnitPath(0)};
    session.SetBackend(&backend);
    ScanAndIdentify(session);
    EXPECT_EQ(session.LastScanOutcome(), c.outcome);
    session.SetBackend(nullptr);
  }
  session.SetWaitScale(2.0);
}

}  // namespace
}  // namespace tavix::testing
