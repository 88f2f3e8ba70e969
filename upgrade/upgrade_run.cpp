#include "upgrade/upgrade_run.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "app/trace.h"
#include "app/window_ops.h"
#include "firmware/file_check.h"
#include "firmware/firmware_header.h"
#include "firmware/header_reader.h"
#include "hid/answer_wait.h"
#include "hid/device_scan.h"
#include "hid/report_channel.h"
#include "protocol/answers.h"
#include "protocol/identification.h"
#include "protocol/requests.h"
#include "upgrade/compose_image.h"
#include "upgrade/image_transfer.h"
#include "upgrade/upgrade_result.h"

namespace tavix {
namespace {

bool runActive = false;

constexpr const char* kMultipleDevicesText = "Multiple devices attached.";
constexpr const char* kFileNotFoundText = "File not found.";
constexpr const char* kNotValidFileText = "Please select the valid file";
constexpr const char* kResetDeviceText = "Please reset the device in upgrade mode first";
constexpr const char* kEmptyFileText = "Empty file selected";
constexpr const char* kTooLargeText = "File size too large";
// A file that ends before the header or the images it claims: sending it
// would fill the missing bytes from whatever an earlier run left.
constexpr const char* kIncompleteFileText = "Incomplete file selected";
// A unit whose variant the identification could not tell: no image set of
// a two-set file can be chosen for it.
constexpr const char* kUnknownTypeText = "Device type not recognised";
constexpr const char* kScratchNotWrittenText = "Cannot write final.bin";
constexpr const char* kScratchNotReadText = "Cannot read final.bin";

// Marks the run for its whole length, also when it ends early: the pumps of
// its waits may dispatch another Upgrade click, an Enter or a file check.
class RunMark {
 public:
  RunMark() { runActive = true; }
  ~RunMark() { runActive = false; }
  RunMark(const RunMark&) = delete;
  RunMark& operator=(const RunMark&) = delete;
};

void Refuse(std::string_view text) {
  ShowMessage(text);
  ErrorBeep();
}

bool KnownType(int type) { return type == 1 || type == 2; }

// A size as the "%ld" trace lines print it: a 32-bit long, so a count of
// 2^31 or more shows negative, as it does in the "%d" lines.
long TraceLong(std::uint32_t size) { return static_cast<std::int32_t>(size); }

const ImageSet& SetOf(const FirmwareHeader& header, int type) { return type == 2 ? header.set2 : header.set1; }

// The images the run takes are all inside the file: for a 128-byte header
// the chosen mother and slave image at their offsets, for a 64-byte header
// the two sizes of the header behind it.
bool ImagesPresent(const HeaderReadResult& read, int motherType, int slaveType) {
  const FirmwareHeader& header = read.header;
  if (header.form == HeaderForm::Header64) {
    const std::uint64_t imageLength = read.fileLength - kHeader64Size;
    return std::uint64_t{header.set1.motherSize} + header.set1.slaveSize <= imageLength;
  }
  const ImageName mother = motherType == 1 ? ImageName::M1 : ImageName::M2;
  const ImageName slave = slaveType == 1 ? ImageName::S1 : ImageName::S2;
  return ImageOffset(header, mother) + SetOf(header, motherType).motherSize <= read.fileLength &&
         ImageOffset(header, slave) + SetOf(header, slaveType).slaveSize <= read.fileLength;
}

// The version block of a 64-byte header's request: the run's copy of the
// version text (14 characters at most) padded with zero bytes.
VersionField PaddedVersion64() {
  VersionField block{};
  const auto end = std::find(side1Version.begin(), side1Version.begin() + 14, std::uint8_t{0});
  std::copy(side1Version.begin(), end, block.begin());
  return block;
}

// Hands the image's facts to the unit once more and waits for its answer.
// False when the unit did not answer: the run ends.
bool AnnounceImage(const FirmwareHeader& header, int motherType, int slaveType) {
  const bool is128 = header.form == HeaderForm::Header128;
  const auto& shown = is128 && motherType != 1 ? side2Version : side1Version;
  SetFieldText(Field::FileSoftwareVersion, FieldText(shown));

  ValidateFileFields fields;
  if (is128) {
    // A type that is neither 1 nor 2 leaves its fields as the previous
    // request left them.
    if (KnownType(motherType)) {
      const ImageSet& set = SetOf(header, motherType);
      fields.motherSize = set.motherSizeKept;
      fields.motherAppAddress = set.motherAppAddress;
      fields.authTag = set.tag;
      fields.versionText = set.version;
    }
    if (KnownType(slaveType)) {
      const ImageSet& set = SetOf(header, slaveType);
      fields.slaveSize = set.slaveSizeKept;
      fields.slaveAppAddress = set.slaveAppAddress;
    }
  } else {
    const ImageSet& set = header.set1;
    fields = {set.motherSizeKept, set.slaveSizeKept, set.motherAppAddress, set.slaveAppAddress, set.tag,
              PaddedVersion64()};
  }
  SendValidateFile(fields);

  AnswerWait wait(AnswerWaitKind::UpgradeAnnouncement);
  if (wait.Run(IsValidateAnswer) != WaitOutcome::Answered) {
    deviceReady = false;
    Refuse(kResetDeviceText);
    return false;
  }
  if (deviceReady) {
    const std::uint8_t verdict = InputReport.Get(2);
    if (verdict == VERDICT_REJECTED) ShowMessage(kInvalidFileText);
    else if (verdict == VERDICT_ACCEPTED) ShowMessage(" ");
  }
  return true;
}

// The whole run; each early return ends it without a result sentence.
void RunUpgrade() {
  transferFailed = 0;
  startAccepted = 0;
  const std::string path = selectedPath;

  if (DeviceHandle.IsNone()) {
    ShowMessage(kConnectNote);
    SetFieldText(Field::DeviceStatus, "");
    ErrorBeep();
    return;
  }
  if (deviceCount > 1) return Refuse(kMultipleDevicesText);

  std::error_code error;
  std::ifstream file;
  if (std::filesystem::is_regular_file(path, error)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    ShowMessage(std::filesystem::exists(path, error) ? kNotValidFileText : kFileNotFoundText);
    SetControlEnabled(Control::Upgrade, false);
    ErrorBeep();
    return;
  }
  if (!deviceReady) return Refuse(kResetDeviceText);

  const HeaderReadResult read = ReadFirmwareHeader(path);
  if (read.status == HeaderReadStatus::CannotOpen) {
    ShowMessage(kNotValidFileText);
    SetControlEnabled(Control::Upgrade, false);
    ErrorBeep();
    return;
  }
  if (read.status == HeaderReadStatus::TooShort) return Refuse(kIncompleteFileText);
  const FirmwareHeader& header = read.header;
  const bool is128 = header.form == HeaderForm::Header128;
  const int motherType = DeviceIdentity.motherType;
  const int slaveType = DeviceIdentity.slaveType;

  if (is128) TraceF("\ntovin Auth: %s\n", FieldText(header.set1.tag).c_str());
  const UpgradeMode mode = ModeFromTag(header.set1.tag);
  SetFieldText(Field::UpgradeMode, mode != UpgradeMode::None ? kFirmwareUpgradeModeText : "");
  if (is128) {
    TraceF("\ntovin Size M1: %ld\n", TraceLong(header.set1.motherSize));
    TraceF("\ntovin Size S1: %ld\n", TraceLong(header.set1.slaveSize));
    TraceF("\ntovin Size M2: %ld\n", TraceLong(header.set2.motherSize));
    TraceF("\ntovin Size S2: %ld\n", TraceLong(header.set2.slaveSize));
  }

  // Before anything goes to the unit: an image that cannot be composed
  // whole would be sent with stale bytes of an earlier run in its place.
  if (is128 && (!KnownType(motherType) || !KnownType(slaveType))) return Refuse(kUnknownTypeText);
  if (!ImagesPresent(read, motherType, slaveType)) return Refuse(kIncompleteFileText);

  // The run's version copies: the first 8 characters of each version text;
  // the characters behind them are the ones the file check left.
  std::copy_n(header.set1.version.begin(), 8, side1Version.begin());
  if (is128) std::copy_n(header.set2.version.begin(), 8, side2Version.begin());
  if (!IsVersionTextWellFormed(side1Version) || (is128 && !IsVersionTextWellFormed(side2Version)))
    ShowMessage(kInvalidFileText);
  else if (!AnnounceImage(header, motherType, slaveType))
    return;

  const ComposeStatus composed = ComposeImage(file, read.fileLength, header, motherType, slaveType);
  file.close();
  switch (composed) {
    case ComposeStatus::Composed:
    case ComposeStatus::TooLarge: break;  // refused by the size checks below
    case ComposeStatus::ImageNotRead: return Refuse(kIncompleteFileText);
    case ComposeStatus::NoSumMatched: return Refuse(kInvalidFileText);
    case ComposeStatus::ScratchNotWritten: return Refuse(kScratchNotWrittenText);
    case ComposeStatus::ScratchNotRead: return Refuse(kScratchNotReadText);
  }

  blockCount = SoF / kBlockImageBytes;
  const std::uint32_t blocks = is128 ? BlocksToSend(SoF, SoM, SoS)
                                     : BlocksToSend(SoF, header.set1.motherSize, header.set1.slaveSize);
  SetProgressPos(0);
  SetProgressRange(static_cast<int>(std::min<std::uint32_t>(blocks, INT32_MAX)));

  if (SoF == 0) return Refuse(kEmptyFileText);
  if (SoF > kMaxImageSize || composed == ComposeStatus::TooLarge) return Refuse(kTooLargeText);
  PadImage(imageBuffer, SoF);

  SendImage({header.form, mode, blocks});
  ReportResult();
}

}  // namespace

bool UpgradeRunActive() { return runActive; }

void OnUpgrade() {
  if (runActive) return;
  RunMark mark;
  RunUpgrade();
}

}  // namespace tavix
