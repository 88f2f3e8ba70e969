// SPDX-License-Identifier: MIT
#include "session/identification.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "channel/answer_wait.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/device_scan.h"
#include "session/file_check.h"

namespace tavix {

DeviceIdentityRecord DeviceIdentity;
bool deviceReady = false;

namespace {

constexpr const char* kSerialNotAvailable = "      NA       ";
constexpr const char* kVersionUnknown = "Unknown";
constexpr const char* kBootVersionNotAvailable = "   NA   ";
constexpr const char* kCompatibleTag = "V01";
constexpr const char* kBrowsePrompt = "Do you want to upgrade the device?  Browse a file for upgrade";

bool stoppedAtTag = false;

// A fixed-width report text, read up to its first zero byte.
template <std::size_t N>
std::string TextOf(const std::array<std::uint8_t, N>& field) {
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

// The character at `index`, or NUL past the end of a short text.
char CharAt(const std::string& text, std::size_t index) { return index < text.size() ? text[index] : '\0'; }

// A boot version whose third character is not '.' cannot be read.
void ReplaceUnreadableBootVersion(std::string& version) {
  if (CharAt(version, 2) != '.') version = kBootVersionNotAvailable;
}

// The serial number ends after its last character that is not 0xFF (the
// unit pads with 0xFF); the first character always stays.
void StoreSerialNumber(const std::array<std::uint8_t, 15>& serial) {
  if (serial[0] == 0xFF) {
    DeviceIdentity.serialMissing = true;
    DeviceIdentity.serialNumber = kSerialNotAvailable;
    return;
  }
  DeviceIdentity.serialMissing = false;
  std::size_t length = serial.size();
  while (length > 1 && serial[length - 1] == 0xFF) --length;
  std::array<std::uint8_t, 15> text{};
  std::copy_n(serial.begin(), length, text.begin());
  DeviceIdentity.serialNumber = TextOf(text);
}

// The slave variant, read from the fifth character of the slave boot version
// of the first form of the identity report.
int SlaveTypeOfFirstForm(const std::string& slaveBootVersion) {
  switch (CharAt(slaveBootVersion, 4)) {
    case '0': Trace("tovin true --.-0:1"); return 1;
    case '1': Trace("tovin true --.-1:2"); return 2;
    default: Trace("tovin false 0"); return 0;
  }
}

// The same from the long slave boot version of the second form (after an
// unreadable text has been replaced, so that one gives 0).
int SlaveTypeOfSecondForm(const std::string& slaveBootVersion) {
  switch (CharAt(slaveBootVersion, 4)) {
    case '0': Trace("tovin true __._0:1"); return 1;
    case '1': Trace("tovin true __._0:2"); return 2;
    default: Trace("tovin false 0"); return 0;
  }
}

// The mother variant. A mother boot loader whose version does not begin with
// 'B' is not recognised. For one that does, the variant is read from the
// version itself, as the slave's is: 1 when its fifth character is '0', else
// 2. The rule looks only at the report being read, so the same unit always
// gives the same variant whatever unit was identified before it.
int MotherTypeOf(const std::string& motherBootVersion) {
  if (CharAt(motherBootVersion, 0) != 'B') {
    Trace("tovin false 0");
    return 0;
  }
  if (CharAt(motherBootVersion, 4) == '0') {
    Trace("tovin true B_._0:1");
    return 1;
  }
  Trace("tovin true B-.-1:2");
  return 2;
}

void ShowVersions() {
  SetFieldText(Field::DeviceSoftwareVersion, DeviceIdentity.softwareVersion);
  SetFieldText(Field::BootloaderVersion, DeviceIdentity.motherBootVersion + "/" + DeviceIdentity.slaveBootVersion);
}

// The unit stopped answering: it cannot be served until it is reset.
void MarkSilent(const char* message) {
  deviceReady = false;
  ShowMessage(message);
  SetFieldText(Field::DeviceStatus, "");
  ErrorBeep();
}

// Reads the short form's versions and variants. Both variants come from the
// texts as received, before an unreadable text is replaced.
void StoreShortForm(const IdentityFirstForm& identity) {
  DeviceIdentity.softwareVersion =
      identity.softwareVersion[0] == '0' ? TextOf(identity.softwareVersion) : std::string(kVersionUnknown);

  DeviceIdentity.slaveBootVersion = TextOf(identity.slaveBootVersion);
  DeviceIdentity.slaveType = SlaveTypeOfFirstForm(DeviceIdentity.slaveBootVersion);
  TraceF("\ntovin Slave Type: %d\n", DeviceIdentity.slaveType);
  ReplaceUnreadableBootVersion(DeviceIdentity.slaveBootVersion);

  DeviceIdentity.motherBootVersion = TextOf(identity.motherBootVersion);
  DeviceIdentity.motherType = MotherTypeOf(DeviceIdentity.motherBootVersion);
  TraceF("\ntovin Mother Type: %d\n", DeviceIdentity.motherType);
  ReplaceUnreadableBootVersion(DeviceIdentity.motherBootVersion);
}

void StoreLongForm(const IdentitySecondForm& versions) {
  DeviceIdentity.softwareVersion = TextOf(versions.softwareVersion);

  DeviceIdentity.motherBootVersion = TextOf(versions.motherBootVersion);
  TraceF("\ntovin boot ver: %s\n", DeviceIdentity.motherBootVersion.c_str());

  DeviceIdentity.slaveBootVersion = TextOf(versions.slaveBootVersion);
  ReplaceUnreadableBootVersion(DeviceIdentity.slaveBootVersion);
  TraceF("\ntovin slave boot ver: %s\n", DeviceIdentity.slaveBootVersion.c_str());
  DeviceIdentity.slaveType = SlaveTypeOfSecondForm(DeviceIdentity.slaveBootVersion);
  TraceF("\ntovin Slave Type: %d\n", DeviceIdentity.slaveType);

  DeviceIdentity.motherType = MotherTypeOf(DeviceIdentity.motherBootVersion);
  TraceF("\ntovin Mother Type: %d\n", DeviceIdentity.motherType);
  ReplaceUnreadableBootVersion(DeviceIdentity.motherBootVersion);
}

// Asks the unit and fills DeviceIdentity. Returns false when the
// identification ended at the hardware tag; the final state is then left as
// it is.
bool ReadIdentity() {
  // Both requests draw on one budget: the second wait gets what the first
  // left over.
  AnswerWait wait(AnswerWaitKind::Identification);

  SendIdentify();
  if (wait.Run(IsIdentityAnswer) != WaitOutcome::Answered) {
    MarkSilent(kConnectNote);
    return true;
  }

  const IdentityFirstForm identity = ReadIdentityFirstForm();
  StoreSerialNumber(identity.serialNumber);
  if (!identity.needsReadVersions) StoreShortForm(identity);

  DeviceIdentity.hardwareTag = TextOf(identity.hardwareTag);
  if (DeviceIdentity.hardwareTag != kCompatibleTag) {
    ShowMessage(kIncompatibleHardwareText);
    SetControlEnabled(Control::BrowseFile, false);
    SetControlEnabled(Control::Upgrade, false);
    return false;
  }

  SetFieldText(Field::DeviceSerialNo, DeviceIdentity.serialNumber);

  if (!identity.needsReadVersions) {
    ShowVersions();
    return true;
  }

  SendReadVersions();
  if (wait.Run(IsIdentityAnswer) != WaitOutcome::Answered) {
    // The versions and variants keep what the previous identification left.
    MarkSilent(kResetDeviceError);
    return true;
  }
  StoreLongForm(ReadIdentitySecondForm());
  ShowVersions();
  return true;
}

}  // namespace

bool IdentificationStoppedAtTag() { return stoppedAtTag; }

void IdentifyDevice(Session& session) {
  stoppedAtTag = false;
  deviceReady = true;
  SetControlEnabled(Control::Cancel, false);
  SetControlEnabled(Control::PathEdit, true);

  if (!ReadIdentity()) {
    // A unit of another hardware: it stays opened and marked ready, but
    // nothing can be chosen or sent to it.
    stoppedAtTag = true;
    return;
  }

  if (deviceReady) {
    SetFieldText(Field::DeviceStatus, kDeviceConnectedText);
    ShowMessage(kBrowsePrompt);
    WindowClosing = 0;
    SetControlEnabled(Control::BrowseFile, true);
    SetControlEnabled(Control::PathEdit, true);
    AutoCheckFile(session);
  } else {
    SetControlEnabled(Control::BrowseFile, false);
    SetControlEnabled(Control::Upgrade, false);
    SetControlEnabled(Control::PathEdit, false);
  }

  SetPercentTabStop(false);
}

namespace {

// The state in which the window waits for a unit; `message` says why.
void ShowWaitingForUnit(std::string_view message, bool keepStatus) {
  deviceReady = false;

  SetFieldText(Field::DeviceSerialNo, "");
  SetFieldText(Field::FileSoftwareVersion, "");
  SetFieldText(Field::DeviceSoftwareVersion, "");
  SetFieldText(Field::BootloaderVersion, "");
  SetFieldText(Field::UpgradeMode, "");

  ShowMessage(message);
  if (!keepStatus) SetFieldText(Field::DeviceStatus, "");

  ErrorBeep();

  SetControlEnabled(Control::BrowseFile, false);
  SetControlEnabled(Control::Upgrade, false);
  SetControlEnabled(Control::Cancel, false);
  SetControlEnabled(Control::PathEdit, false);
  SetPercentText("");
  SetProgressPos(0);
}

}  // namespace

void ShowNoDevice(int verdict) {
  // For a foreign interface the status box keeps its text: only the reason
  // is shown.
  if (verdict == INCOMPATIBLE)
    ShowWaitingForUnit(kIncompatibleHardwareText, true);
  else
    ShowWaitingForUnit(kConnectNote, false);
}

void ShowUnitInUse() { ShowWaitingForUnit(kUnitInUseText, false); }

}  // namespace tavix
