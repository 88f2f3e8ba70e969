// SPDX-License-Identifier: MIT
#include "session/identification.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "channel/answer_wait.h"
#include "ports/text.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/session.h"
#include "session/unit_step.h"

namespace tavix {
namespace {

constexpr const char* kSerialNotAvailable = "      NA       ";
constexpr const char* kVersionUnknown = "Unknown";
constexpr const char* kBootVersionNotAvailable = "   NA   ";
constexpr const char* kCompatibleTag = "V01";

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
void StoreSerialNumber(DeviceIdentityRecord& record, const std::array<std::uint8_t, 15>& serial) {
  if (serial[0] == 0xFF) {
    record.serialMissing = true;
    record.serialNumber = kSerialNotAvailable;
    return;
  }
  record.serialMissing = false;
  std::size_t length = serial.size();
  while (length > 1 && serial[length - 1] == 0xFF) --length;
  std::array<std::uint8_t, 15> text{};
  std::copy_n(serial.begin(), length, text.begin());
  record.serialNumber = TextOf(text);
}

// The slave variant, read from the fifth character of the slave boot version
// of the first form of the identity report.
int SlaveTypeOfFirstForm(const Tracer& trace, const std::string& slaveBootVersion) {
  switch (CharAt(slaveBootVersion, 4)) {
    case '0': trace.Trace("tovin true --.-0:1"); return 1;
    case '1': trace.Trace("tovin true --.-1:2"); return 2;
    default: trace.Trace("tovin false 0"); return 0;
  }
}

// The same from the long slave boot version of the second form (after an
// unreadable text has been replaced, so that one gives 0).
int SlaveTypeOfSecondForm(const Tracer& trace, const std::string& slaveBootVersion) {
  switch (CharAt(slaveBootVersion, 4)) {
    case '0': trace.Trace("tovin true __._0:1"); return 1;
    case '1': trace.Trace("tovin true __._0:2"); return 2;
    default: trace.Trace("tovin false 0"); return 0;
  }
}

// The mother variant. A mother boot loader whose version does not begin with
// 'B' is not recognised. For one that does, the variant is read from the
// version itself, as the slave's is: 1 when its fifth character is '0', else
// 2. The rule looks only at the report being read, so the same unit always
// gives the same variant whatever unit was identified before it.
int MotherTypeOf(const Tracer& trace, const std::string& motherBootVersion) {
  if (CharAt(motherBootVersion, 0) != 'B') {
    trace.Trace("tovin false 0");
    return 0;
  }
  if (CharAt(motherBootVersion, 4) == '0') {
    trace.Trace("tovin true B_._0:1");
    return 1;
  }
  trace.Trace("tovin true B-.-1:2");
  return 2;
}

void ShowVersions(Session& session, const DeviceIdentityRecord& record) {
  session.Ui().SetFieldText(Field::DeviceSoftwareVersion, record.softwareVersion);
  session.Ui().SetFieldText(Field::BootloaderVersion, record.motherBootVersion + "/" + record.slaveBootVersion);
}

// The unit stopped answering: it cannot be served until it is reset.
void MarkSilent(Session& session, const char* message) {
  session.unit.deviceReady = false;
  session.Ui().ShowMessage(message);
  session.Ui().SetFieldText(Field::DeviceStatus, "");
  session.Ui().ErrorBeep();
}

// Reads the short form's versions and variants. Both variants come from the
// texts as received, before an unreadable text is replaced.
void StoreShortForm(const Tracer& trace, DeviceIdentityRecord& record, const IdentityFirstForm& identity) {
  record.softwareVersion =
      identity.softwareVersion[0] == '0' ? TextOf(identity.softwareVersion) : std::string(kVersionUnknown);

  record.slaveBootVersion = TextOf(identity.slaveBootVersion);
  record.slaveType = SlaveTypeOfFirstForm(trace, record.slaveBootVersion);
  trace.TraceF("\ntovin Slave Type: %d\n", record.slaveType);
  ReplaceUnreadableBootVersion(record.slaveBootVersion);

  record.motherBootVersion = TextOf(identity.motherBootVersion);
  record.motherType = MotherTypeOf(trace, record.motherBootVersion);
  trace.TraceF("\ntovin Mother Type: %d\n", record.motherType);
  ReplaceUnreadableBootVersion(record.motherBootVersion);
}

void StoreLongForm(const Tracer& trace, DeviceIdentityRecord& record, const IdentitySecondForm& versions) {
  record.softwareVersion = TextOf(versions.softwareVersion);

  record.motherBootVersion = TextOf(versions.motherBootVersion);
  trace.TraceF("\ntovin boot ver: %s\n", record.motherBootVersion.c_str());

  record.slaveBootVersion = TextOf(versions.slaveBootVersion);
  ReplaceUnreadableBootVersion(record.slaveBootVersion);
  trace.TraceF("\ntovin slave boot ver: %s\n", record.slaveBootVersion.c_str());
  record.slaveType = SlaveTypeOfSecondForm(trace, record.slaveBootVersion);
  trace.TraceF("\ntovin Slave Type: %d\n", record.slaveType);

  record.motherType = MotherTypeOf(trace, record.motherBootVersion);
  trace.TraceF("\ntovin Mother Type: %d\n", record.motherType);
  ReplaceUnreadableBootVersion(record.motherBootVersion);
}

// Asks the unit and fills DeviceIdentity. Returns how it ended; after the
// hardware tag check (OtherHardware) the final state is left as it is.
ScanOutcome ReadIdentity(Session& session) {
  // Both requests draw on one budget: the second wait gets what the first
  // left over.
  AnswerWait wait = session.Wait(AnswerWaitKind::Identification);

  if (AwaitAnswer(session, wait, SendIdentify(session.channel), IsIdentityAnswer) != WaitOutcome::Answered) {
    MarkSilent(session, kConnectNote);
    return ScanOutcome::Silent;
  }
  // Whatever came before the IDENTITY report answered no request of ours:
  // the unit is in step again.
  session.unit.outOfStep = false;
  if (wait.PassedOver() > 0)
    session.trace.TraceF("\ntovin %llu reports before the identity report discarded\n",
           static_cast<unsigned long long>(wait.PassedOver()));

  const IdentityFirstForm identity = DecodeIdentityFirstForm(wait.Answer());
  StoreSerialNumber(session.unit.DeviceIdentity, identity.serialNumber);
  if (!identity.needsReadVersions) StoreShortForm(session.trace, session.unit.DeviceIdentity, identity);

  session.unit.DeviceIdentity.hardwareTag = TextOf(identity.hardwareTag);
  if (session.unit.DeviceIdentity.hardwareTag != kCompatibleTag) {
    session.Ui().ShowMessage(kIncompatibleHardwareText);
    session.Ui().SetControlEnabled(Control::BrowseFile, false);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    return ScanOutcome::OtherHardware;
  }

  session.Ui().SetFieldText(Field::DeviceSerialNo, session.unit.DeviceIdentity.serialNumber);

  if (!identity.needsReadVersions) {
    ShowVersions(session, session.unit.DeviceIdentity);
    return ScanOutcome::Ready;
  }

  if (AwaitAnswer(session, wait, SendReadVersions(session.channel), IsIdentityAnswer) != WaitOutcome::Answered) {
    // The versions and variants keep what the previous identification left.
    MarkSilent(session, kResetDeviceError);
    return ScanOutcome::SilentAtVersions;
  }
  StoreLongForm(session.trace, session.unit.DeviceIdentity, DecodeIdentitySecondForm(wait.Answer()));
  ShowVersions(session, session.unit.DeviceIdentity);
  return ScanOutcome::Ready;
}

}  // namespace

ScanOutcome IdentifyDevice(Session& session, ReadyStep next) {
  session.unit.stoppedAtTag = false;
  session.unit.deviceReady = true;
  session.Ui().SetControlEnabled(Control::Cancel, false);
  session.Ui().SetControlEnabled(Control::PathEdit, true);

  const ScanOutcome outcome = ReadIdentity(session);
  if (outcome == ScanOutcome::OtherHardware) {
    // A unit of another hardware: it stays opened and marked ready, but
    // nothing can be chosen or sent to it.
    session.unit.stoppedAtTag = true;
    return outcome;
  }

  if (session.unit.deviceReady) {
    session.Ui().SetFieldText(Field::DeviceStatus, kDeviceConnectedText);
    session.Ui().ShowMessage(kBrowsePrompt);
    session.Ui().SetControlEnabled(Control::BrowseFile, true);
    session.Ui().SetControlEnabled(Control::PathEdit, true);
    if (next == ReadyStep::AutomaticFileCheck) AutoCheckFile(session);
  } else {
    session.Ui().SetControlEnabled(Control::BrowseFile, false);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    session.Ui().SetControlEnabled(Control::PathEdit, false);
  }

  session.Ui().SetPercentTabStop(false);
  return outcome;
}

namespace {

// The state in which the window waits for a unit; `message` says why.
void ShowWaitingForUnit(Session& session, const Text& message, bool keepStatus) {
  session.unit.deviceReady = false;

  session.Ui().SetFieldText(Field::DeviceSerialNo, "");
  session.Ui().SetFieldText(Field::FileSoftwareVersion, "");
  session.Ui().SetFieldText(Field::DeviceSoftwareVersion, "");
  session.Ui().SetFieldText(Field::BootloaderVersion, "");
  session.Ui().SetFieldText(Field::UpgradeMode, "");

  session.Ui().ShowMessage(message);
  if (!keepStatus) session.Ui().SetFieldText(Field::DeviceStatus, "");

  session.Ui().ErrorBeep();

  session.Ui().SetControlEnabled(Control::BrowseFile, false);
  session.Ui().SetControlEnabled(Control::Upgrade, false);
  session.Ui().SetControlEnabled(Control::Cancel, false);
  session.Ui().SetControlEnabled(Control::PathEdit, false);
  session.Ui().SetPercentText("");
  session.Ui().SetProgressPos(0);
}

}  // namespace

void ShowNoDevice(Session& session, int verdict) {
  // For a foreign interface the status box keeps its text: only the reason
  // is shown.
  if (verdict == INCOMPATIBLE)
    ShowWaitingForUnit(session, kIncompatibleHardwareText, true);
  else
    ShowWaitingForUnit(session, kConnectNote, false);
}

void ShowUnitInUse(Session& session) { ShowWaitingForUnit(session, kUnitInUseText, false); }

}  // namespace tavix
