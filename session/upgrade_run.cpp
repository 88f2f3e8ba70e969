// SPDX-License-Identifier: MIT
#include "session/upgrade_run.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "firmware/firmware_header.h"
#include "firmware/header_reader.h"
#include "firmware/image_choice.h"
#include "ports/text.h"
#include "ports/messages.h"
#include "ports/trace.h"
#include "ports/utf8_path.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/compose_image.h"
#include "session/device_scan.h"
#include "session/file_check.h"
#include "session/identification.h"
#include "session/refusal_reasons.h"
#include "session/image_transfer.h"
#include "session/run_outcome.h"
#include "session/scratch_dir.h"
#include "session/session.h"
#include "session/unit_step.h"
#include "session/upgrade_result.h"

namespace tavix {
namespace {

constexpr const char* kMultipleDevicesText = N_("Multiple devices attached.");
constexpr const char* kFileNotFoundText = N_("File not found.");
constexpr const char* kNotValidFileText = N_("Please select the valid file");
constexpr const char* kResetDeviceText = N_("Please reset the device in upgrade mode first");
constexpr const char* kEmptyFileText = N_("Empty file selected");
// A file that ends before the header or the images it claims: sending it
// would fill the missing bytes from whatever an earlier run left.
constexpr const char* kIncompleteFileText = N_("Incomplete file selected");
// A unit whose variant the identification could not tell: no image set of
// a two-set file can be chosen for it.
constexpr const char* kUnknownTypeText = N_("Device type not recognised");
// TRANSLATORS: final.bin is the name of a working file: keep it as it stands.
constexpr const char* kScratchNotWrittenText = N_("Cannot write final.bin");
constexpr const char* kScratchNotReadText = N_("Cannot read final.bin");
// The unit answered the announcement with a verdict that is neither its
// acceptance nor its refusal: nothing it has not accepted is sent.
constexpr const char* kUnknownVerdictText = N_("The device did not accept the file. Nothing was sent.");
// A unit whose output reports are shorter than an IMAGE_BLOCK would get
// every block cut short and ask for it again without end.
constexpr const char* kReportsTooShortText = N_("The device cannot take image blocks of 1024 bytes.");

// The run's private scratch directory, made when the composition needs it
// and removed with whatever is left in it when the run ends, however it
// ends.
class ScratchArea {
 public:
  // `file` is where the session keeps the running run's scratch file.
  explicit ScratchArea(std::filesystem::path& file) : file_(file) {}
  ~ScratchArea() {
    if (directory_) RemoveScratchDirectory(*directory_);
    file_.clear();
  }
  ScratchArea(const ScratchArea&) = delete;
  ScratchArea& operator=(const ScratchArea&) = delete;

  // The scratch file's path in a fresh directory; none when it cannot be made.
  std::optional<std::filesystem::path> MakeFile() {
    directory_ = CreateScratchDirectory();
    if (!directory_) return std::nullopt;
    file_ = *directory_ / kScratchFileName;
    return file_;
  }

 private:
  std::filesystem::path& file_;
  std::optional<std::filesystem::path> directory_;
};

RunOutcome Refuse(Session& session, const Text& text, RunOutcome outcome) {
  session.Ui().ShowMessage(text);
  // Where the engine knows why the file was refused, it says so after it.
  const Text reason = RefusalReason(outcome);
  if (!reason.Empty()) session.Ui().ShowMessageReason(reason);
  session.Ui().ErrorBeep();
  return outcome;
}

// A size as the "%ld" trace lines print it: a 32-bit long, so a count of
// 2^31 or more shows negative, as it does in the "%d" lines.
long TraceLong(std::uint32_t size) { return static_cast<std::int32_t>(size); }

// The version the run sends and names: the chosen mother set's (a 64-byte
// header's 14 bytes zero-padded), of this file, never bytes an earlier check
// left; cut to its first 8 characters unless a further point follows them,
// as the box shows it.
VersionField RunVersion(const ImageChoice& choice) {
  VersionField version = choice.mother ? choice.mother->version : VersionField{};
  CutVersionText(version);
  return version;
}

// The last check of the selected file told the unit of it in the short
// layout.
bool ShortFactsAccepted(const Session& session) {
  return !session.file.shortFactsPath.empty() && session.file.shortFactsPath == session.file.selectedPath;
}

enum class Announcement { Accepted, Refused, OtherVerdict, Silent, OutOfStep, UnitLost, Cancelled, Closing };

// Hands the image's facts to the unit once more and waits for its answer.
// Only an answer that accepts the file lets the run go on.
Announcement AnnounceImage(Session& session, const FirmwareHeader& header, const ImageChoice& choice,
                           bool shortFacts) {
  const VersionField shown = RunVersion(choice);
  session.Ui().SetFieldText(Field::FileSoftwareVersion, FieldText(shown));

  // A two-set file's tag and version blocks go as the header stores them;
  // a one-set file's version as the check cut it.
  const ImageSet* mother = choice.mother;
  const bool is128 = header.form == HeaderForm::Header128;
  const ValidateFileFields fields =
      FileFactsOf(choice, mother ? mother->tag : TagField{}, is128 && mother ? mother->version : shown);
  RequestNumber request = 0;
  if (shortFacts) {
    // A unit with the old boot loader judged this file by its short facts
    // at the automatic check and may read a full announcement's addresses
    // as its tag: it is told of the file the way it already accepted it.
    const ImageSet& set = header.set1;
    request = SendValidateFileShort(session.channel, {set.motherSizeKept, set.slaveSizeKept, TagText(set.tag), shown});
  } else {
    request = SendValidateFile(session.channel, fields);
  }

  // Closing the window ends the wait at its next pump: CMD_EXIT has gone
  // to the unit, and nothing may follow it. "&Cancel" ends it too: the
  // user has been told the upgrade is discontinued.
  AnswerWait wait = session.Wait(AnswerWaitKind::UpgradeAnnouncement);
  switch (AwaitAnswer(session, wait, request, IsValidateAnswer,
                      [&session] { return session.Closing() || session.transfer.abortFlag != 0; })) {
    case WaitOutcome::Answered: break;
    case WaitOutcome::Stopped: return session.Closing() ? Announcement::Closing : Announcement::Cancelled;
    case WaitOutcome::TimedOut: session.unit.deviceReady = false; return Announcement::Silent;
    case WaitOutcome::OutOfStep: session.unit.deviceReady = false; return Announcement::OutOfStep;
  }
  // A scan run inside the wait may have found the unit gone or another one.
  if (!session.unit.deviceReady) return Announcement::UnitLost;
  switch (DecodeFileVerdict(wait.Answer())) {
    case FileVerdict::Accepted: session.Ui().ShowMessage(" "); return Announcement::Accepted;
    case FileVerdict::Rejected: return Announcement::Refused;
    case FileVerdict::Other: return Announcement::OtherVerdict;
  }
  return Announcement::OtherVerdict;
}

// A run that ends before the start request, after the unit was (or should
// have been) told of the file: the message and the error sound, then the
// result stage reports the failure.
// An announce-only run upgrades nothing, so it gives no result sentence.
RunOutcome FailBeforeStart(Session& session, const Text& text, RunOutcome outcome, bool announceOnly = false) {
  Refuse(session, text, outcome);
  if (!announceOnly) ReportResult(session, outcome);
  return outcome;
}

// "&Cancel" pressed before the transfer started: its message stands; the
// error sound and the failure sentence end the run, and the unit is never
// asked to start.
RunOutcome EndCancelledBeforeStart(Session& session) {
  session.Ui().ErrorBeep();
  ReportResult(session, RunOutcome::Cancelled);
  return RunOutcome::Cancelled;
}

// The whole run; each early return before the announcement ends it without
// a result sentence. Every return says how the run ended.
// With `announceOnly` it ends once the unit has judged the announcement.
RunOutcome RunUpgrade(ActivityScope& run, Session& session, bool announceOnly) {
  session.transfer.transferFailed = 0;
  session.transfer.startAccepted = 0;
  const std::string path = session.file.selectedPath;

  if (session.channel.DeviceHandle.IsNone()) {
    session.Ui().ShowMessage(kConnectNote);
    session.Ui().SetFieldText(Field::DeviceStatus, "");
    session.Ui().ErrorBeep();
    return RunOutcome::NoUnit;
  }
  if (session.scan.deviceCount > 1) return Refuse(session, kMultipleDevicesText, RunOutcome::MultipleUnits);
  // A unit of another hardware stays opened and marked ready; Enter still
  // reaches this action, so the run itself refuses it.
  if (session.unit.stoppedAtTag) return Refuse(session, kIncompatibleHardwareText, RunOutcome::IncompatibleHardware);

  std::error_code error;
  const std::filesystem::path filePath = PathFromUtf8(path);
  std::ifstream file;
  if (std::filesystem::is_regular_file(filePath, error)) file.open(filePath, std::ios::binary);
  if (!file.is_open()) {
    const bool exists = std::filesystem::exists(filePath, error);
    session.Ui().ShowMessage(exists ? kNotValidFileText : kFileNotFoundText);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    session.Ui().ErrorBeep();
    return exists ? RunOutcome::NotAValidFile : RunOutcome::FileNotFound;
  }
  if (!session.unit.deviceReady) return Refuse(session, kResetDeviceText, RunOutcome::DeviceNotReady);
  if (session.channel.DeviceCaps.OutputReportByteLength.load() < kImageBlockSize)
    return Refuse(session, kReportsTooShortText, RunOutcome::ReportsTooShort);

  // The run's one reading of the file: its header and the chosen images,
  // now. The announcement, the image sent and the result sentence all come
  // from it.
  const HeaderReadResult read = ReadFirmwareHeader(file);
  if (read.status == HeaderReadStatus::CannotOpen) {
    session.Ui().ShowMessage(kNotValidFileText);
    session.Ui().SetControlEnabled(Control::Upgrade, false);
    session.Ui().ErrorBeep();
    return RunOutcome::NotAValidFile;
  }
  if (read.status == HeaderReadStatus::TooShort) return Refuse(session, kIncompleteFileText, RunOutcome::IncompleteFile);
  const FirmwareHeader& header = read.header;
  const bool is128 = header.form == HeaderForm::Header128;
  const int motherType = session.unit.DeviceIdentity.motherType;
  const int slaveType = session.unit.DeviceIdentity.slaveType;
  const ImageChoice choice = ChooseImages(header, motherType, slaveType);

  if (is128) session.trace.TraceF("\ntovin Auth: %s\n", FieldText(header.set1.tag).c_str());
  const UpgradeMode mode = ModeFromTag(header.set1.tag);
  session.Ui().SetFieldText(Field::UpgradeMode, mode != UpgradeMode::None ? kFirmwareUpgradeModeText : "");
  if (is128) {
    session.trace.TraceF("\ntovin Size M1: %ld\n", TraceLong(header.set1.motherSize));
    session.trace.TraceF("\ntovin Size S1: %ld\n", TraceLong(header.set1.slaveSize));
    session.trace.TraceF("\ntovin Size M2: %ld\n", TraceLong(header.set2.motherSize));
    session.trace.TraceF("\ntovin Size S2: %ld\n", TraceLong(header.set2.slaveSize));
  }

  // Before anything goes to the unit: an image that cannot be composed
  // whole would be sent with stale bytes of an earlier run in its place.
  if (!choice.Whole()) return Refuse(session, kUnknownTypeText, RunOutcome::UnknownDeviceType);
  if (!ChosenSizesFit(choice)) return Refuse(session, kTooLargeText, RunOutcome::FileTooLarge);
  if (!ChosenImagesPresent(choice, read.fileLength)) return Refuse(session, kIncompleteFileText, RunOutcome::IncompleteFile);
  // Short facts tell the unit of set 1 alone: it must be the set sent.
  const bool shortFacts = ShortFactsAccepted(session);
  if (shortFacts && !ShortFactsDescribeImages(header, motherType, slaveType))
    return Refuse(session, kOldLoaderSetText, RunOutcome::OldLoaderSetMismatch);
  const ComposeStatus readImages = ReadChosenImages(*session.image, file, read.fileLength, header, choice);
  file.close();
  if (readImages == ComposeStatus::ImageNotRead) return Refuse(session, kIncompleteFileText, RunOutcome::IncompleteFile);

  // The version the box shows and the result sentence names is the one of
  // the set sent, of this file.
  session.file.fileVersionText = RunVersion(choice);

  // The unit decides: nothing goes further unless it accepted this very
  // file now (a typed path, or a file it refused at its check, is announced
  // here as any other), and a late answer to an earlier request cannot
  // pass for its verdict.
  if (!IsVersionTextWellFormed(header.set1.version) || (is128 && !IsVersionTextWellFormed(header.set2.version)))
    return FailBeforeStart(session, kInvalidFileText, RunOutcome::MalformedVersion, announceOnly);
  if (!BringInStep(session)) return FailBeforeStart(session, kResetDeviceText, RunOutcome::NoAnswer, announceOnly);
  const auto fail = [&](const Text& text, RunOutcome outcome) {
    return FailBeforeStart(session, text, outcome, announceOnly);
  };
  switch (AnnounceImage(session, header, choice, shortFacts)) {
    case Announcement::Accepted: break;
    case Announcement::Refused: return fail(kInvalidFileText, RunOutcome::FileRefused);
    case Announcement::OtherVerdict: return fail(kUnknownVerdictText, RunOutcome::OtherVerdict);
    case Announcement::Silent: return fail(kResetDeviceText, RunOutcome::NoAnswer);
    case Announcement::OutOfStep: return fail(kResetDeviceText, RunOutcome::OutOfStep);
    case Announcement::UnitLost: return fail(kResetDeviceText, RunOutcome::UnitLost);
    case Announcement::Cancelled: return announceOnly ? RunOutcome::Cancelled : EndCancelledBeforeStart(session);
    case Announcement::Closing: return RunOutcome::WindowClosed;
  }
  if (announceOnly) return RunOutcome::Announced;

  ScratchArea scratch(session.image->scratchFilePath);
  std::optional<std::filesystem::path> scratchFile;
  if (is128 && !(scratchFile = scratch.MakeFile()))
    return Refuse(session, kScratchNotWrittenText, RunOutcome::ScratchNotWritten);
  const ComposeStatus composed =
      ComposeImage(session.trace, *session.image, header, choice, scratchFile.value_or(std::filesystem::path()));
  switch (composed) {
    case ComposeStatus::Composed:
    case ComposeStatus::TooLarge: break;  // refused by the size checks below
    case ComposeStatus::ImageNotRead: return Refuse(session, kIncompleteFileText, RunOutcome::IncompleteFile);
    case ComposeStatus::NoSumMatched: return Refuse(session, kInvalidFileText, RunOutcome::ImageSumMismatch);
    case ComposeStatus::ScratchNotWritten: return Refuse(session, kScratchNotWrittenText, RunOutcome::ScratchNotWritten);
    case ComposeStatus::ScratchNotRead: return Refuse(session, kScratchNotReadText, RunOutcome::ScratchNotRead);
  }

  const std::uint32_t motherSize = is128 ? session.image->SoM : header.set1.motherSize;
  const std::uint32_t slaveSize = is128 ? session.image->SoS : header.set1.slaveSize;
  const std::uint32_t blocks = BlocksToSend(session.image->SoF, motherSize, slaveSize);
  session.Ui().SetProgressPos(0);
  session.Ui().SetProgressRange(static_cast<int>(std::min<std::uint32_t>(blocks, INT32_MAX)));

  if (session.image->SoF == 0) return Refuse(session, kEmptyFileText, RunOutcome::EmptyFile);
  if (session.image->SoF > kMaxImageSize || composed == ComposeStatus::TooLarge)
    return Refuse(session, kTooLargeText, RunOutcome::FileTooLarge);
  PadImage(session.image->imageBuffer, session.image->SoF);

  // Nothing was dispatched since the announcement's wait; this holds the
  // rule in one place should that change.
  if (session.transfer.abortFlag != 0) return EndCancelledBeforeStart(session);
  run.Become(Activity::Transferring);
  const RunOutcome outcome = SendImage(session, {header.form, mode, blocks, BlocksOfImages(motherSize, slaveSize)});
  ReportResult(session, outcome);
  return outcome;
}

}  // namespace

void OnUpgrade(Session& session) {
  // Inside a file check's wait, "&Upgrade" and Enter do nothing: the check
  // owns the channel until the unit's verdict is in. Inside a run they do
  // nothing either, also while it ends.
  if (!session.Admits(Handler::Upgrade)) return;
  ActivityScope run(session, Activity::Announcing);
  // A Cancel pressed before this run (the button stays enabled after a
  // failed one) is forgotten; one pressed from now on ends this run.
  session.transfer.abortFlag = 0;
  session.Ui().UpgradeRunning(true);
  session.lastRunOutcome_ = RunUpgrade(run, session, false);
  session.Ui().UpgradeRunning(false);
}

void UpgradeNamedFile(Session& session, const std::string& path) {
  // Enter inside a run or a check changes nothing; nor does this.
  if (!session.Admits(Handler::Upgrade)) return;
  session.file.selectedPath = path;
  OnUpgrade(session);
}

void AnnounceNamedFile(Session& session, const std::string& path) {
  if (!session.Admits(Handler::Upgrade)) return;
  session.file.selectedPath = path;
  ActivityScope run(session, Activity::Announcing);
  session.transfer.abortFlag = 0;
  session.lastRunOutcome_ = RunUpgrade(run, session, true);
}

}  // namespace tavix
