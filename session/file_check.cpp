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

std::string selectedPath;
std::string lastCheckedPath;
std::array<std::uint8_t, 16> fileVersionText{};
std::array<std::uint8_t, 16> side1Version{};
std::array<std::uint8_t, 16> side2Version{};
bool fileCheckActive = false;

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

// The check values: what the last check took from its file's header and
// keeps until the next check. A 64-byte header fills only the set-1 values.
KeptSize sizeM1{}, sizeS1{}, sizeM2{}, sizeS2{};
AppAddress appAddressM1{}, appAddressS1{}, appAddressM2{}, appAddressS2{};
TagField tagText1{}, tagText2{};
UpgradeMode fileUpgradeMode = UpgradeMode::None;

// Where a break asked for at byte `at` goes: before the character that
// byte belongs to, so a multi-byte UTF-8 character stays whole and the box
// can show it.
std::size_t BreakBefore(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t start = at;
  while (start > 0 && at - start < 3 && (byte(start) & 0xC0) == 0x80) --start;
  return (byte(start) & 0xC0) == 0xC0 ? start : at;
}

bool OldBootLoader() { return DeviceIdentity.motherBootVersion.find(kOldBootLoader) != std::string::npos; }

// The state in which the user has to pick a file: nothing to upgrade, the
// path box empty, "&Browse File" ready for the next press.
void AskForAnotherFile() {
  SetControlEnabled(Control::Upgrade, false);
  SetPathText("");
  selectedPath.clear();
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
bool SentSizesFit(bool long128, bool shortFacts, int motherType, int slaveType) {
  if (!long128 || shortFacts) return FitsByteCount(sizeM1) && FitsByteCount(sizeS1);
  const bool motherFits = motherType == 1 ? FitsByteCount(sizeM1) : motherType != 2 || FitsByteCount(sizeM2);
  const bool slaveFits = slaveType == 1 ? FitsByteCount(sizeS1) : slaveType != 2 || FitsByteCount(sizeS2);
  return motherFits && slaveFits;
}

}  // namespace

void OnBrowseFile(Session& session) {
  // A run's pumps dispatch clicks; the file must not change under it.
  if (!session.Admits(Handler::BrowseFile)) return;
  fileCheckActive = false;
  const std::optional<std::string> picked = AskFirmwareFile(
      FileDialogRequest{"Tavix Firmware files", "Bin Files: (*.bin)|*.bin|", "*.*", selectedPath, selectedPath});
  SetFieldText(Field::FileSoftwareVersion, "");
  SetFieldText(Field::UpgradeMode, "");
  if (!picked) {
    ErrorBeep();
    return;
  }
  selectedPath = *picked;
  DisplayPath(PathForm::Trimmed);
  lastCheckedPath = selectedPath;
  CheckSelectedFile(session, CheckVariant::Browse);
}

void AutoCheckFile(Session& session) {
  fileCheckActive = false;
  SetFieldText(Field::FileSoftwareVersion, "");
  SetFieldText(Field::UpgradeMode, "");
  if (lastCheckedPath.empty()) {
    const std::vector<std::string> found = FindFirmwareFiles();
    for (const std::string& path : found) {
      selectedPath = path;
      SetPathText(path);
    }
    if (found.size() != 1) {
      AskForAnotherFile();
      return;
    }
  } else {
    // Once the user has browsed, that file is the one to check again.
    selectedPath = lastCheckedPath;
  }
  DisplayPath(PathForm::Plain);
  CheckSelectedFile(session, CheckVariant::Automatic);
}

void DisplayPath(PathForm form) {
  std::string shown = selectedPath;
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
  fileCheckActive = true;
  deviceReady = true;

  const HeaderReadResult read = ReadFirmwareHeader(PathFromUtf8(selectedPath));
  if (read.status == HeaderReadStatus::CannotOpen) {
    // lastCheckedPath stays: a later automatic check tries the same file.
    AskForAnotherFile();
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

  sizeM1 = set1.motherSizeKept;
  sizeS1 = set1.slaveSizeKept;
  if (long128) {
    sizeM2 = set2.motherSizeKept;
    sizeS2 = set2.slaveSizeKept;
  }
  // The old boot loader of the automatic check is not told the addresses,
  // so the values of the last check stay.
  if (browse || !OldBootLoader()) {
    appAddressM1 = set1.motherAppAddress;
    appAddressS1 = set1.slaveAppAddress;
    if (long128) {
      appAddressM2 = set2.motherAppAddress;
      appAddressS2 = set2.slaveAppAddress;
    }
    if (!browse) {
      Trace("\n");
      Trace("tovin application add");
    }
  }
  tagText1 = TagText(set1.tag);
  if (long128) tagText2 = TagText(set2.tag);
  if (browse) TraceF("\ntovin Auth: %s\n", FieldText(tagText1).c_str());

  if (long128) {
    // The slave variant decides which set's version text describes the file.
    const VersionField& version = DeviceIdentity.slaveType == 1 ? set1.version : set2.version;
    side1Version = version;
    side2Version = version;
    fileVersionText = version;
  } else {
    // The 14 version bytes of a 64-byte header, zero-padded: the last two
    // bytes are never left from an earlier file, which the request and the
    // box would otherwise carry.
    side1Version = set1.version;
    fileVersionText = set1.version;
  }

  fileUpgradeMode = ModeFromTag(tagText1);
  if (fileUpgradeMode == UpgradeMode::Firmware) {
    SetFieldText(Field::UpgradeMode, kFirmwareUpgradeModeText);
  } else if (fileUpgradeMode == UpgradeMode::Audio) {
    SetFieldText(Field::UpgradeMode, !browse && long128 ? "Audio Upgrade" : kFirmwareUpgradeModeText);
  }
  // An unknown tag leaves the box empty; the unit judges the file.

  const int motherType = DeviceIdentity.motherType;
  const int slaveType = DeviceIdentity.slaveType;
  if (!long128) {
    CutVersionText(side1Version);
    CutVersionText(fileVersionText);
  } else if (browse) {
    CutVersionText(side1Version);
    CutVersionText(side2Version);
    CutVersionText(fileVersionText);
  } else if (motherType == 1) {
    CutVersionText(side1Version);
    CutVersionText(fileVersionText);
  } else if (motherType == 2) {
    CutVersionText(side2Version);
  }

  const bool wellFormed =
      IsVersionTextWellFormed(side1Version) && (!long128 || IsVersionTextWellFormed(side2Version));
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
    SetFieldText(Field::FileSoftwareVersion, VersionShown(side1Version));
  else if (motherType == 2)
    SetFieldText(Field::FileSoftwareVersion, VersionShown(side2Version));

  const bool shortFacts = !browse && OldBootLoader();
  if (!SentSizesFit(long128, shortFacts, motherType, slaveType)) {
    ShowMessage(kTooLargeText);
    SetControlEnabled(Control::Upgrade, false);
    ErrorBeep();
    return;
  }
  if (shortFacts) {
    SendValidateFileShort(ShortValidateFields{sizeM1, sizeS1, tagText1, side1Version});
  } else {
    ValidateFileFields fields;
    if (!long128) {
      fields = {sizeM1, sizeS1, appAddressM1, appAddressS1, tagText1, side1Version};
    } else {
      // A type of 0 takes neither set: those bytes keep the previous request's.
      if (motherType == 1) {
        fields.motherSize = sizeM1;
        fields.motherAppAddress = appAddressM1;
        fields.authTag = tagText1;
        fields.versionText = side1Version;
      } else if (motherType == 2) {
        fields.motherSize = sizeM2;
        fields.motherAppAddress = appAddressM2;
        fields.authTag = tagText2;
        fields.versionText = side2Version;
      }
      if (slaveType == 1) {
        fields.slaveSize = sizeS1;
        fields.slaveAppAddress = appAddressS1;
      } else if (slaveType == 2) {
        fields.slaveSize = sizeS2;
        fields.slaveAppAddress = appAddressS2;
      }
    }
    SendValidateFile(fields);
  }

  AnswerWait wait(AnswerWaitKind::FileCheck);
  // Closing the window ends the wait at its next pump: CMD_EXIT has gone
  // to the unit and the process is about to end.
  const WaitOutcome outcome = wait.Run(IsValidateAnswer,
                                       [&session] { return session.Closing(); });
  if (outcome == WaitOutcome::Stopped) return;
  if (outcome != WaitOutcome::Answered) {
    ShowMessage(browse ? kResetDeviceErrorWithStop : kResetDeviceError);
    ErrorBeep();
    deviceReady = false;
    fileCheckActive = false;
    return;
  }

  const bool accepted = ReadAnswerReport().value != VERDICT_REJECTED;
  if (!fileCheckActive) {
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
