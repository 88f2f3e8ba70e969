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
#include "firmware/image_choice.h"
#include "firmware/name_pattern.h"
#include "ports/text.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/utf8_path.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/requests.h"
#include "session/dialog_handlers.h"
#include "session/identification.h"
#include "session/refusal_reasons.h"
#include "session/session.h"
#include "session/unit_step.h"

namespace tavix {
namespace {

constexpr const char* kFirmwarePattern = "*Target Software*.bin";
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

// The check's time-out: the unit did not answer (or could not be brought
// back in step to be asked).
FileCheckOutcome ShowNoVerdict(Session& session, bool browse, FileCheckOutcome outcome) {
  session.Ui().ShowMessage(browse ? kResetDeviceErrorWithStop : kResetDeviceError);
  session.Ui().ErrorBeep();
  session.unit.deviceReady = false;
  session.file.fileCheckActive = false;
  return outcome;
}

// The state in which the user has to pick a file: nothing to upgrade, the
// path box empty, "&Browse File" ready for the next press.
void AskForAnotherFile(Session& session) {
  session.Ui().SetControlEnabled(Control::Upgrade, false);
  session.Ui().SetPathText("");
  session.file.selectedPath.clear();
  session.Ui().SetControlEnabled(Control::BrowseFile, true);
  FocusAndDefault(session.Ui(), Control::BrowseFile);
}

// "Warning: Invalid File", and after it why, as far as this check knows.
void ShowInvalidFile(Session& session, FileCheckOutcome outcome) {
  session.Ui().ShowMessage(kInvalidFileText);
  const Text reason = RefusalReason(outcome);
  if (!reason.Empty()) session.Ui().ShowMessageReason(reason);
}

FileCheckOutcome RefuseFile(Session& session, CheckVariant variant, FileCheckOutcome outcome) {
  ShowInvalidFile(session, outcome);
  session.Ui().SetControlEnabled(Control::Upgrade, false);
  if (variant == CheckVariant::Automatic) {
    session.Ui().SetControlEnabled(Control::BrowseFile, true);
    FocusAndDefault(session.Ui(), Control::BrowseFile);
  }
  return outcome;
}

// The one place a check's outcome is recorded.
void EndCheck(Session& session, FileCheckOutcome outcome) { session.file.outcome = outcome; }

}  // namespace

// The match ignores case: a file copied from a FAT medium may read
// "... TARGET SOFTWARE ....BIN" and is still the one to check.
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

void OnBrowseFile(Session& session) {
  // Inside a file check's wait the press waits for the verdict: one request
  // to the unit at a time.
  if (session.Defers(Handler::BrowseFile)) return session.Defer(Handler::BrowseFile);
  // A run's pumps dispatch clicks; the file must not change under it.
  if (!session.Admits(Handler::BrowseFile)) return;
  session.file.fileCheckActive = false;
  const std::optional<std::string> picked =
      // TRANSLATORS: the file dialog's title, and its file type: translate
      // the words before the first "|" only; "(*.bin)|*.bin|" stays.
      session.Ui().AskFirmwareFile(FileDialogRequest{N_("Tavix Firmware files"), N_("Bin Files: (*.bin)|*.bin|"), "*.*",
                                        session.file.selectedPath, session.file.selectedPath});
  session.Ui().SetFieldText(Field::FileSoftwareVersion, "");
  session.Ui().SetFieldText(Field::UpgradeMode, "");
  if (!picked) {
    session.Ui().ErrorBeep();
    return;
  }
  session.file.selectedPath = *picked;
  DisplayPath(session, PathForm::Trimmed);
  session.file.lastCheckedPath = session.file.selectedPath;
  CheckSelectedFile(session, CheckVariant::Browse);
}

void AutoCheckFile(Session& session) {
  session.file.fileCheckActive = false;
  session.Ui().SetFieldText(Field::FileSoftwareVersion, "");
  session.Ui().SetFieldText(Field::UpgradeMode, "");
  if (session.file.lastCheckedPath.empty()) {
    const std::vector<std::string> found = FindFirmwareFiles();
    for (const std::string& path : found) {
      session.file.selectedPath = path;
      session.Ui().SetPathText(path);
    }
    if (found.size() != 1) {
      AskForAnotherFile(session);
      EndCheck(session, FileCheckOutcome::NoSingleFile);
      return;
    }
  } else {
    // Once the user has browsed, that file is the one to check again.
    session.file.selectedPath = session.file.lastCheckedPath;
  }
  DisplayPath(session, PathForm::Plain);
  CheckSelectedFile(session, CheckVariant::Automatic);
}

void DisplayPath(Session& session, PathForm form) {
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
  session.Ui().SetPathText(shown);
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

namespace {

FileCheckOutcome CheckFile(Session& session, CheckVariant variant) {
  const bool browse = variant == CheckVariant::Browse;
  session.file.fileCheckActive = true;
  session.unit.deviceReady = true;

  const HeaderReadResult read = ReadFirmwareHeader(PathFromUtf8(session.file.selectedPath));
  if (read.status == HeaderReadStatus::CannotOpen) {
    // lastCheckedPath stays: a later automatic check tries the same file.
    AskForAnotherFile(session);
    return FileCheckOutcome::CannotOpen;
  }
  if (browse) {
    session.trace.Trace("tovin Got it");
    session.trace.Trace("\n");
  }
  const bool long128 = read.form == HeaderForm::Header128;
  if (long128) {
    if (browse) {
      session.trace.Trace("tovin Got it 128");
      session.trace.Trace("\n");
    } else {
      session.trace.Trace("tovin Got it File Validation");
    }
  }
  if (read.status == HeaderReadStatus::TooShort) {
    // The file ends inside its header: there are no facts to hand over, and
    // none may be made up from an earlier file's header.
    return RefuseFile(session, variant, FileCheckOutcome::IncompleteHeader);
  }
  const FirmwareHeader& header = read.header;
  const ImageSet& set1 = header.set1;
  const ImageSet& set2 = header.set2;
  const int motherType = session.unit.DeviceIdentity.motherType;
  const int slaveType = session.unit.DeviceIdentity.slaveType;
  const ImageChoice choice = ChooseImages(header, motherType, slaveType);
  // The old boot loader of the automatic check gets the short facts: set 1
  // and no application addresses.
  const bool shortFacts = !browse && OldBootLoader(session);

  if (!shortFacts && !browse) {
    session.trace.Trace("\n");
    session.trace.Trace("tovin application add");
  }
  const TagField tagText1 = TagText(set1.tag);
  if (browse) session.trace.TraceF("\ntovin Auth: %s\n", FieldText(tagText1).c_str());

  if (long128) {
    // The slave variant decides which set's version text the request carries.
    const VersionField& version = slaveType == 1 ? set1.version : set2.version;
    session.file.side1Version = version;
    session.file.side2Version = version;
    session.file.fileVersionText = version;
  } else {
    // The 14 version bytes of a 64-byte header, zero-padded: the last two
    // bytes are never left from an earlier file, which the request would
    // otherwise carry.
    session.file.side1Version = set1.version;
    session.file.fileVersionText = set1.version;
  }

  const UpgradeMode mode = ModeFromTag(tagText1);
  if (mode == UpgradeMode::Firmware) {
    session.Ui().SetFieldText(Field::UpgradeMode, kFirmwareUpgradeModeText);
  } else if (mode == UpgradeMode::Audio) {
    session.Ui().SetFieldText(Field::UpgradeMode, !browse && long128 ? N_("Audio Upgrade") : kFirmwareUpgradeModeText);
  }
  // An unknown tag leaves the box empty; the unit judges the file.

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
      session.trace.Trace(long128 ? "tovin Browse: Firmware Detected 128" : "tovin Browse: Firmware Detected! 64");
    else
      session.trace.Trace(long128 ? "tovin Browse: Firmware Not Detected!" : "tovin not Detected! 64");
  }
  if (!wellFormed) return RefuseFile(session, variant, FileCheckOutcome::MalformedVersion);

  // The box shows the version of the set an upgrade would send: the one the
  // mother type chooses (none for a type of 0), cut as the run cuts it.
  if (choice.mother) {
    VersionField shown = choice.mother->version;
    CutVersionText(shown);
    session.Ui().SetFieldText(Field::FileSoftwareVersion, FieldText(shown));
  }

  const bool sizesFit =
      shortFacts ? FitsByteCount(set1.motherSizeKept) && FitsByteCount(set1.slaveSizeKept) : ChosenSizesFit(choice);
  // The short facts describe set 1 alone: an old boot loader can take only
  // a file whose set 1 is what a run would send it.
  std::optional<FileCheckOutcome> refusal;
  if (!sizesFit)
    refusal = FileCheckOutcome::TooLarge;
  else if (shortFacts && !ShortFactsDescribeImages(header, motherType, slaveType))
    refusal = FileCheckOutcome::OldLoaderSetMismatch;
  if (refusal) {
    session.Ui().ShowMessage(*refusal == FileCheckOutcome::TooLarge ? kTooLargeText : kOldLoaderSetText);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    session.Ui().ErrorBeep();
    return *refusal;
  }
  // A late answer to an earlier request must not pass for the verdict on
  // this file.
  if (!BringInStep(session)) return ShowNoVerdict(session, browse, FileCheckOutcome::NotInStep);
  RequestNumber request = 0;
  if (shortFacts) {
    request = SendValidateFileShort(session.channel, ShortValidateFields{set1.motherSizeKept, set1.slaveSizeKept,
                                                                         tagText1, session.file.side1Version});
  } else {
    // The tag as its 8 characters, the version as the check cut it.
    const TagField tag = choice.mother ? TagText(choice.mother->tag) : TagField{};
    const VersionField& version = choice.mother == &set2 ? session.file.side2Version : session.file.side1Version;
    request = SendValidateFile(session.channel, FileFactsOf(choice, tag, version));
  }
  // An upgrade of this file announces it in the layout the unit judges now.
  session.file.shortFactsPath = shortFacts ? session.file.selectedPath : std::string();

  AnswerWait wait = session.Wait(AnswerWaitKind::FileCheck);
  // Closing the window ends the wait at its next pump: CMD_EXIT has gone
  // to the unit and the process is about to end.
  const WaitOutcome outcome =
      AwaitAnswer(session, wait, request, IsValidateAnswer, [&session] { return session.Closing(); });
  if (outcome == WaitOutcome::Stopped) return FileCheckOutcome::Closed;
  if (outcome != WaitOutcome::Answered) return ShowNoVerdict(session, browse, FileCheckOutcome::NoVerdict);

  // A verdict that is neither yes nor no enables "&Upgrade" as a yes does:
  // the run's own announcement asks again before anything is sent.
  const FileVerdict verdict = DecodeFileVerdict(wait.Answer());
  const bool accepted = verdict != FileVerdict::Rejected;
  const FileCheckOutcome judged = verdict == FileVerdict::Accepted ? FileCheckOutcome::Accepted
                                  : verdict == FileVerdict::Rejected ? FileCheckOutcome::Refused
                                                                     : FileCheckOutcome::OtherVerdict;
  if (!session.file.fileCheckActive) {
    // A check run from inside the wait timed out, or a Browse inside it
    // was cancelled: the message shown then stands, but the unit's verdict
    // on this file still decides "&Upgrade".
    session.Ui().SetControlEnabled(Control::Upgrade, accepted);
    if (accepted) FocusAndDefault(session.Ui(), Control::Upgrade);
    return judged;
  }
  if (!accepted) {
    ShowInvalidFile(session, judged);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    return judged;
  }
  session.Ui().ShowMessage(kAskUpgrade);
  session.Ui().SetControlEnabled(Control::Upgrade, true);
  FocusAndDefault(session.Ui(), Control::Upgrade);
  return judged;
}

}  // namespace

void CheckSelectedFile(Session& session, CheckVariant variant) {
  {
    // Inside the check's wait neither an upgrade nor another request may
    // start.
    const ActivityScope checking(session, Activity::CheckingFile);
    EndCheck(session, CheckFile(session, variant));
  }
  // A scan or a Browse that came during the wait is taken now.
  TakeDeferredCommands(session);
}

void CheckNamedFile(Session& session, const std::string& path, CheckVariant variant) {
  // As a Browse: inside a check's wait or a run it cannot start now, and a
  // front end that names its file has no later press to wait for.
  if (!session.Admits(Handler::BrowseFile)) return;
  session.file.fileCheckActive = false;
  session.Ui().SetFieldText(Field::FileSoftwareVersion, "");
  session.Ui().SetFieldText(Field::UpgradeMode, "");
  session.file.selectedPath = path;
  if (variant == CheckVariant::Browse) {
    DisplayPath(session, PathForm::Trimmed);
    session.file.lastCheckedPath = session.file.selectedPath;
  } else {
    // The automatic pick's own steps: the box shows the path as found, and
    // a Browse pick made before stays the one a later automatic check takes.
    session.Ui().SetPathText(path);
    DisplayPath(session, PathForm::Plain);
  }
  CheckSelectedFile(session, variant);
}

}  // namespace tavix
