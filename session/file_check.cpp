// SPDX-License-Identifier: MIT
#include "session/file_check.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "firmware/firmware_header.h"
#include "firmware/header_reader.h"
#include "firmware/name_pattern.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/utf8_path.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/requests.h"
#include "session/identification.h"
#include "session/session.h"

namespace tavix {
namespace {

constexpr const char* kFirmwarePattern = "*Target Software*.bin";
constexpr const char* kAskUpgrade = "Do you want to upgrade the device? If yes, then press \"Upgrade\" button.";
// Units with this boot loader take the short file facts from the automatic
// check and keep their own application addresses.
constexpr std::string_view kOldBootLoader = "00.00.03";
// Where the path box breaks a long path, counted on the text after the
// breaks before it were put in; a break that would split a character goes
// before it.
constexpr std::size_t kPathBreaks[] = {77, 150, 225, 300};

// Where a break asked for at byte `at` goes: before the character that
// byte belongs to, so a multi-byte UTF-8 character stays whole and the box
// can show it.
std::size_t BreakBefore(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t start = at;
  while (start > 0 && at - start < 3 && (byte(start) & 0xC0) == 0x80) --start;
  return (byte(start) & 0xC0) == 0xC0 ? start : at;
}

bool OldBootLoader(const Session& session) {
  return session.unit.DeviceIdentity.motherBootVersion.find(kOldBootLoader) != std::string::npos;
}

// The state in which the user has to pick a file: nothing to upgrade, the
// path box empty, "&Browse File" ready for the next press.
void AskForAnotherFile(Session& session) {
  SetControlEnabled(Control::Upgrade, false);
  SetPathText("");
  session.file.selectedPath.clear();
  SetControlEnabled(Control::BrowseFile, true);
  FocusAndDefault(Control::BrowseFile);
}

void RefuseFile(CheckVariant variant) {
  ShowMessage(kInvalidFileText);
  SetControlEnabled(Control::Upgrade, false);
  if (variant == CheckVariant::Automatic) {
    SetControlEnabled(Control::BrowseFile, true);
    FocusAndDefault(Control::BrowseFile);
  }
}

// Full paths of the regular files in the working directory that match the
// firmware pattern, in the directory's order. The match ignores case: a file
// copied from a FAT medium may read "... TARGET SOFTWARE ....BIN" and is still
// the one to check.
std::vector<std::string> FindFirmwareFiles() {
  std::vector<std::string> found;
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return found;
  std::filesystem::directory_iterator entries(here, error);
  if (error) return found;
  for (const auto& entry : entries) {
    std::error_code kindError;
    if (!entry.is_regular_file(kindError)) continue;
    const std::string name = Utf8FromPath(entry.path().filename());
    if (MatchesNamePattern(kFirmwarePattern, name))
      found.push_back(Utf8FromPath(entry.path()));
  }
  return found;
}

std::string VersionShown(const std::array<std::uint8_t, 16>& version) { return FieldText(version); }

// The sizes the request would carry are told to the unit in 64 bits while
// an upgrade cuts the images by their low 32 bits: a size beyond 32 bits
// would have the unit expect other images than it gets. Only the sets the
// request takes count (both for the old boot loader's short facts, which
// name set 1).
bool SentSizesFit(const FileCheckState& check, bool long128, bool shortFacts, int motherType, int slaveType) {
  if (!long128 || shortFacts) return FitsByteCount(check.sizeM1) && FitsByteCount(check.sizeS1);
  const bool motherFits =
      motherType == 1 ? FitsByteCount(check.sizeM1) : motherType != 2 || FitsByteCount(check.sizeM2);
  const bool slaveFits = slaveType == 1 ? FitsByteCount(check.sizeS1) : slaveType != 2 || FitsByteCount(check.sizeS2);
  return motherFits && slaveFits;
}

}  // namespace

void OnBrowseFile(Session& session) {
  // A run's pumps dispatch clicks; the file must not change under it.
  if (!session.Admits(Handler::BrowseFile)) return;
  session.file.fileCheckActive = false;
  const std::optional<std::string> picked =
      AskFirmwareFile(FileDialogRequest{"Tavix Firmware files", "Bin Files: (*.bin)|*.bin|", "*.*",
                                        session.file.selectedPath, session.file.selectedPath});
  SetFieldText(Field::FileSoftwareVersion, "");
  SetFieldText(Field::UpgradeMode, "");
  if (!picked) {
    ErrorBeep();
    return;
  }
  session.file.selectedPath = *picked;
  DisplayPath(session, PathForm::Trimmed);
  session.file.lastCheckedPath = session.file.selectedPath;
  CheckSelectedFile(session, CheckVariant::Browse);
}

void AutoCheckFile(Session& session) {
  session.file.fileCheckActive = false;
  SetFieldText(Field::FileSoftwareVersion, "");
  SetFieldText(Field::UpgradeMode, "");
  if (session.file.lastCheckedPath.empty()) {
    const std::vector<std::string> found = FindFirmwareFiles();
    for (const std::string& path : found) {
      session.file.selectedPath = path;
      SetPathText(path);
    }
    if (found.size() != 1) {
      AskForAnotherFile(session);
      return;
    }
  } else {
    // Once the user has browsed, that file is the one to check again.
    session.file.selectedPath = session.file.lastCheckedPath;
  }
  DisplayPath(session, PathForm::Plain);
  CheckSelectedFile(session, CheckVariant::Automatic);
}

void DisplayPath(const Session& session, PathForm form) {
  std::string shown = session.file.selectedPath;
  for (std::size_t at : kPathBreaks)
    if (shown.size() > at) shown.insert(BreakBefore(shown, at), "\r\n");
  if (form == PathForm::Trimmed) {
    constexpr const char* kBlanks = " \t\r\n\v\f";
    const std::size_t first = shown.find_first_not_of(kBlanks);
    if (first == std::string::npos)
      shown.clear();
    else
      shown = shown.substr(first, shown.find_last_not_of(kBlanks) - first + 1);
  }
  SetPathText(shown);
}

std::string PathFromDisplay(const std::string& shown) {
  // A path never carries a line break of its own in this box: every break is
  // one DisplayPath put in (or the window's rendering of it), wherever an
  // edit of the box may have moved it.
  std::string path;
  path.reserve(shown.size());
  std::copy_if(shown.begin(), shown.end(), std::back_inserter(path), [](char c) { return c != '\r' && c != '\n'; });
  return path;
}

void CheckSelectedFile(Session& session, CheckVariant variant) {
  // Inside the check's wait an upgrade may not start, and another check or a
  // scan may run (its own verdict then stands, see below).
  const ActivityScope checking(session, Activity::CheckingFile);
  const bool browse = variant == CheckVariant::Browse;
  session.file.fileCheckActive = true;
  session.unit.deviceReady = true;

  const HeaderReadResult read = ReadFirmwareHeader(PathFromUtf8(session.file.selectedPath));
  if (read.status == HeaderReadStatus::CannotOpen) {
    // lastCheckedPath stays: a later automatic check tries the same file.
    AskForAnotherFile(session);
    return;
  }
  if (browse) {
    Trace("tovin Got it");
    Trace("\n");
  }
  const bool long128 = read.form == HeaderForm::Header128;
  if (long128) {
    if (browse) {
      Trace("tovin Got it 128");
      Trace("\n");
    } else {
      Trace("tovin Got it File Validation");
    }
  }
  if (read.status == HeaderReadStatus::TooShort) {
    // The file ends inside its header: there are no facts to hand over, and
    // none may be made up from an earlier file's header.
    RefuseFile(variant);
    return;
  }
  const FirmwareHeader& header = read.header;
  const ImageSet& set1 = header.set1;
  const ImageSet& set2 = header.set2;

  session.file.sizeM1 = set1.motherSizeKept;
  session.file.sizeS1 = set1.slaveSizeKept;
  if (long128) {
    session.file.sizeM2 = set2.motherSizeKept;
    session.file.sizeS2 = set2.slaveSizeKept;
  }
  // The old boot loader of the automatic check is not told the addresses,
  // so the values of the last check stay.
  if (browse || !OldBootLoader(session)) {
    session.file.appAddressM1 = set1.motherAppAddress;
    session.file.appAddressS1 = set1.slaveAppAddress;
    if (long128) {
      session.file.appAddressM2 = set2.motherAppAddress;
      session.file.appAddressS2 = set2.slaveAppAddress;
    }
    if (!browse) {
      Trace("\n");
      Trace("tovin application add");
    }
  }
  session.file.tagText1 = TagText(set1.tag);
  if (long128) session.file.tagText2 = TagText(set2.tag);
  if (browse) TraceF("\ntovin Auth: %s\n", FieldText(session.file.tagText1).c_str());

  if (long128) {
    // The slave variant decides which set's version text describes the file.
    const VersionField& version = session.unit.DeviceIdentity.slaveType == 1 ? set1.version : set2.version;
    session.file.side1Version = version;
    session.file.side2Version = version;
    session.file.fileVersionText = version;
  } else {
    // The 14 version bytes of a 64-byte header, zero-padded: the last two
    // bytes are never left from an earlier file, which the request and the
    // box would otherwise carry.
    session.file.side1Version = set1.version;
    session.file.fileVersionText = set1.version;
  }

  session.file.fileUpgradeMode = ModeFromTag(session.file.tagText1);
  if (session.file.fileUpgradeMode == UpgradeMode::Firmware) {
    SetFieldText(Field::UpgradeMode, kFirmwareUpgradeModeText);
  } else if (session.file.fileUpgradeMode == UpgradeMode::Audio) {
    SetFieldText(Field::UpgradeMode, !browse && long128 ? "Audio Upgrade" : kFirmwareUpgradeModeText);
  }
  // An unknown tag leaves the box empty; the unit judges the file.

  const int motherType = session.unit.DeviceIdentity.motherType;
  const int slaveType = session.unit.DeviceIdentity.slaveType;
  if (!long128) {
    CutVersionText(session.file.side1Version);
    CutVersionText(session.file.fileVersionText);
  } else if (browse) {
    CutVersionText(session.file.side1Version);
    CutVersionText(session.file.side2Version);
    CutVersionText(session.file.fileVersionText);
  } else if (motherType == 1) {
    CutVersionText(session.file.side1Version);
    CutVersionText(session.file.fileVersionText);
  } else if (motherType == 2) {
    CutVersionText(session.file.side2Version);
  }

  const bool wellFormed = IsVersionTextWellFormed(session.file.side1Version) &&
                          (!long128 || IsVersionTextWellFormed(session.file.side2Version));
  if (browse) {
    if (wellFormed)
      Trace(long128 ? "tovin Browse: Firmware Detected 128" : "tovin Browse: Firmware Detected! 64");
    else
      Trace(long128 ? "tovin Browse: Firmware Not Detected!" : "tovin not Detected! 64");
  }
  if (!wellFormed) {
    RefuseFile(variant);
    return;
  }

  if (!long128 || motherType == 1)
    SetFieldText(Field::FileSoftwareVersion, VersionShown(session.file.side1Version));
  else if (motherType == 2)
    SetFieldText(Field::FileSoftwareVersion, VersionShown(session.file.side2Version));

  const bool shortFacts = !browse && OldBootLoader(session);
  if (!SentSizesFit(session.file, long128, shortFacts, motherType, slaveType)) {
    ShowMessage(kTooLargeText);
    SetControlEnabled(Control::Upgrade, false);
    ErrorBeep();
    return;
  }
  if (shortFacts) {
    SendValidateFileShort(session.channel, ShortValidateFields{session.file.sizeM1, session.file.sizeS1,
                                                               session.file.tagText1, session.file.side1Version});
  } else {
    ValidateFileFields fields;
    if (!long128) {
      fields = {session.file.sizeM1,       session.file.sizeS1,   session.file.appAddressM1,
                session.file.appAddressS1, session.file.tagText1, session.file.side1Version};
    } else {
      // A type of 0 takes neither set: those bytes keep the previous request's.
      if (motherType == 1) {
        fields.motherSize = session.file.sizeM1;
        fields.motherAppAddress = session.file.appAddressM1;
        fields.authTag = session.file.tagText1;
        fields.versionText = session.file.side1Version;
      } else if (motherType == 2) {
        fields.motherSize = session.file.sizeM2;
        fields.motherAppAddress = session.file.appAddressM2;
        fields.authTag = session.file.tagText2;
        fields.versionText = session.file.side2Version;
      }
      if (slaveType == 1) {
        fields.slaveSize = session.file.sizeS1;
        fields.slaveAppAddress = session.file.appAddressS1;
      } else if (slaveType == 2) {
        fields.slaveSize = session.file.sizeS2;
        fields.slaveAppAddress = session.file.appAddressS2;
      }
    }
    SendValidateFile(session.channel, fields);
  }

  AnswerWait wait(session.channel, AnswerWaitKind::FileCheck);
  // Closing the window ends the wait at its next pump: CMD_EXIT has gone
  // to the unit and the process is about to end.
  const WaitOutcome outcome =
      wait.Run([&session] { return IsValidateAnswer(session.channel); }, [&session] { return session.Closing(); });
  if (outcome == WaitOutcome::Stopped) return;
  if (outcome != WaitOutcome::Answered) {
    ShowMessage(browse ? kResetDeviceErrorWithStop : kResetDeviceError);
    ErrorBeep();
    session.unit.deviceReady = false;
    session.file.fileCheckActive = false;
    return;
  }

  const bool accepted = ReadAnswerReport(session.channel).value != VERDICT_REJECTED;
  if (!session.file.fileCheckActive) {
    // A check run from inside the wait timed out, or a Browse inside it
    // was cancelled: the message shown then stands, but the unit's verdict
    // on this file still decides "&Upgrade".
    SetControlEnabled(Control::Upgrade, accepted);
    if (accepted) FocusAndDefault(Control::Upgrade);
    return;
  }
  if (!accepted) {
    ShowMessage(kInvalidFileText);
    SetControlEnabled(Control::Upgrade, false);
    return;
  }
  ShowMessage(kAskUpgrade);
  SetControlEnabled(Control::Upgrade, true);
  FocusAndDefault(Control::Upgrade);
}

}  // namespace tavix
