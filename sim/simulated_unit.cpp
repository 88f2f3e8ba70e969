// SPDX-License-Identifier: MIT
#include "sim/simulated_unit.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <utility>

#include "firmware/firmware_header.h"
#include "protocol/image_crc.h"

namespace tavix {
namespace {

constexpr std::uint8_t kCommandReportId = 0x01;
constexpr std::uint8_t kImageBlockReportId = 0x02;
constexpr std::uint8_t kIdentityReportId = 0x08;
constexpr std::uint8_t kAllFfReportId = 0xFF;
// The answer report's id is not examined by the utility; the unit uses 1.
constexpr std::uint8_t kAnswerReportId = 0x01;

constexpr std::uint8_t kIdentify = 0x01;
constexpr std::uint8_t kStartUpgrade = 0x02;
constexpr std::uint8_t kValidateFile = 0x03;
constexpr std::uint8_t kExit = 0x04;

constexpr std::uint8_t kWantMother = 0x01;
constexpr std::uint8_t kWantSlave = 0x02;
constexpr std::uint8_t kUploadFailed = 0x03;
constexpr std::uint8_t kSendAgain = 0x00;

constexpr std::uint32_t kMotherBlock = 0x00000102;
constexpr std::uint32_t kSlaveBlock = 0x00000202;
constexpr std::size_t kBlockBytes = 1024;
constexpr std::size_t kBlockDataStart = 16;
constexpr std::size_t kBlockDataBytes = kBlockBytes - kBlockDataStart;

std::uint8_t ByteAt(std::span<const std::uint8_t> report, std::size_t index) {
  return index < report.size() ? report[index] : 0;
}

// Little-endian value of `count` bytes from `offset` (missing bytes read 0).
// A unit whose mother boot loader is this old knows only the short file
// facts: it reads bytes 20 to 27 as the file's tag, so the addresses of the
// full layout in their place make it refuse the file.
constexpr std::string_view kOldBootLoader = "00.00.03";

bool OldLoaderReadsATag(std::span<const std::uint8_t> report) {
  std::array<std::uint8_t, 8> tag{};
  for (std::size_t i = 0; i < tag.size(); ++i) tag[i] = ByteAt(report, 20 + i);
  return ModeFromTag(tag) != UpgradeMode::None;
}

std::uint64_t LittleEndian(std::span<const std::uint8_t> report, std::size_t offset, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = count; i-- > 0;) value = value << 8 | ByteAt(report, offset + i);
  return value;
}

// Copies `text` into the fixed field at `offset`; the rest of the field
// keeps its filling.
void PutField(std::vector<std::uint8_t>& report, std::size_t offset, std::size_t width, const std::string& text) {
  for (std::size_t i = 0; i < width && i < text.size(); ++i) report[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// Appends the block's data to `image` up to `size` bytes in all.
void Keep(std::vector<std::uint8_t>& image, std::uint64_t size, std::span<const std::uint8_t> data) {
  const std::uint64_t room = size - image.size();
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, data.size()));
  image.insert(image.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
}

}  // namespace

SimulatedUnit::SimulatedUnit(SimUnitProfile profile)
    : profile_(std::move(profile)), faultSpent_(profile_.blocks.size(), false) {}

void SimulatedUnit::PowerCycle() {
  SimulatedUnit fresh(std::move(profile_));
  fresh.faultSpent_ = std::move(faultSpent_);
  fresh.identifyCount_ = identifyCount_;
  fresh.readVersionsCount_ = readVersionsCount_;
  fresh.validateCount_ = validateCount_;
  fresh.startCount_ = startCount_;
  *this = std::move(fresh);
}

std::vector<std::uint8_t> SimulatedUnit::Sized(std::vector<std::uint8_t> report) const {
  report.resize(profile_.inputReportLength, 0);
  return report;
}

void SimulatedUnit::GoesOut(UnitResponse& response, std::chrono::milliseconds delay,
                            const AnswerExtras& extras) const {
  response.delay = delay;
  response.overtake = extras.overtake;
  response.then.clear();
  for (const FollowUpReport& followUp : extras.then) response.then.push_back({Sized(followUp.report), followUp.after});
}

std::vector<std::uint8_t> SimulatedUnit::Answer(std::uint8_t byte1, std::uint8_t byte2) const {
  return Sized({kAnswerReportId, byte1, byte2});
}

std::vector<std::uint8_t> SimulatedUnit::IdentityReport() const {
  if (profile_.identityReport) return Sized(*profile_.identityReport);
  std::vector<std::uint8_t> report(46, 0);
  report[0] = kIdentityReportId;
  // Serial number: positions after its end hold 0xFF; none at all leaves
  // 0xFF in byte 1.
  std::fill(report.begin() + 1, report.begin() + 16, 0xFF);
  if (profile_.serial) PutField(report, 1, 15, *profile_.serial);
  PutField(report, 16, 8, profile_.softwareVersion);
  PutField(report, 24, 8, profile_.motherBootVersion);
  PutField(report, 32, 8, profile_.slaveBootVersion);
  PutField(report, 40, 3, profile_.hardwareTag);
  PutField(report, 43, 3, profile_.longVersions ? "X  " : "   ");
  return Sized(std::move(report));
}

std::vector<std::uint8_t> SimulatedUnit::VersionsReport() const {
  if (profile_.versionsReport) return Sized(*profile_.versionsReport);
  std::vector<std::uint8_t> report(43, 0);
  report[0] = kIdentityReportId;
  PutField(report, 1, 14, profile_.softwareVersion);
  PutField(report, 15, 14, profile_.motherBootVersion);
  PutField(report, 29, 14, profile_.slaveBootVersion);
  return Sized(std::move(report));
}

UnitResponse SimulatedUnit::Receive(std::span<const std::uint8_t> report) {
  UnitResponse response;
  if (report.empty()) return response;
  // A request the boot loader does not know goes unanswered. A request that
  // arrives while earlier answers are held is handled as any other; when its
  // answer goes out is the backend's matter (AnswerSchedule).
  switch (report[0]) {
    case kAllFfReportId:
      if (ByteAt(report, 1) != 0xFF) break;
      GoesOut(response, profile_.readVersionsAnswers, readVersionsCount_);
      if (profile_.readVersionsAnswers.At(readVersionsCount_++)) response.answers.push_back(VersionsReport());
      break;
    case kImageBlockReportId:
      return TakeBlock(report);
    case kCommandReportId:
      switch (ByteAt(report, 1)) {
        case kIdentify:
          GoesOut(response, profile_.identifyAnswers, identifyCount_);
          if (profile_.identifyAnswers.At(identifyCount_++)) response.answers.push_back(IdentityReport());
          break;
        case kValidateFile:
          // Both layouts put the two image sizes in bytes 4 to 19; they tell
          // the unit how many mother and slave bytes to ask for.
          fileToldOf_ = true;
          motherSize_ = LittleEndian(report, 4, 8);
          slaveSize_ = LittleEndian(report, 12, 8);
          lastFileFacts_.assign(report.begin(), report.end());
          GoesOut(response, profile_.validateVerdict, validateCount_);
          if (auto verdict = profile_.validateVerdict.At(validateCount_++)) {
            const bool oldLoader = profile_.motherBootVersion.find(kOldBootLoader) != std::string::npos;
            if (oldLoader && !OldLoaderReadsATag(report)) verdict = 0x00;
            response.answers.push_back(Answer(0x01, *verdict));
          }
          break;
        case kStartUpgrade:
          GoesOut(response, profile_.startAnswers, startCount_);
          if (!profile_.startAnswers.At(startCount_++)) break;
          receiving_ = true;
          blocksReceived_ = 0;
          motherImage_.clear();
          slaveImage_.clear();
          response.work = UnitWork::Erase;
          response.answers.push_back(Answer(0x01, 0x00));
          break;
        case kExit:
          // The unit leaves its upgrade mode: what it has not sent yet is
          // never sent. The model goes on answering later requests as
          // before.
          ++exitCount_;
          response.dropsHeldAnswers = true;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return response;
}

UnitResponse SimulatedUnit::TakeBlock(std::span<const std::uint8_t> report) {
  UnitResponse response;
  // Blocks before a start request find no boot loader waiting for them.
  if (!receiving_) return response;
  const std::uint32_t index = blocksReceived_++;
  const auto sequence = static_cast<std::uint8_t>(index % 256);

  for (const BlockFaultRule& rule : profile_.blocks) {
    if (rule.fault == BlockFault::ResendForever && rule.at <= index) {
      response.answers.push_back(Answer(kSendAgain, sequence));
      GoesOut(response, rule.after, rule.extras);
      return response;
    }
  }
  // The image the acknowledgement asks for: by the told sizes, unless the
  // latest "onward" rule begun by this block says otherwise, or this
  // block's own rule.
  AskedImage asked = AskedImage::BySizes;
  std::uint32_t askedFrom = 0;
  for (const BlockFaultRule& rule : profile_.blocks) {
    if (!rule.onward || rule.at > index || rule.at < askedFrom) continue;
    asked = rule.ask;
    askedFrom = rule.at;
  }
  for (std::size_t i = 0; i < profile_.blocks.size(); ++i) {
    const BlockFaultRule& rule = profile_.blocks[i];
    if (faultSpent_[i] || rule.at != index) continue;
    faultSpent_[i] = true;
    GoesOut(response, rule.after, rule.extras);
    // "ack": the block is checked and kept as any other below; only its
    // answer is held, and it may ask for an image.
    if (rule.fault == BlockFault::Ack) {
      if (rule.ask != AskedImage::BySizes) asked = rule.ask;
      break;
    }
    switch (rule.fault) {
      case BlockFault::Fail: response.answers.push_back(Answer(kUploadFailed, sequence)); break;
      case BlockFault::Resend: response.answers.push_back(Answer(kSendAgain, sequence)); break;
      case BlockFault::Silent: break;
      case BlockFault::Unplug: response.unplug = true; break;
      case BlockFault::ResendForever: break;  // answered above
      case BlockFault::Ack: break;            // taken below
    }
    return response;
  }

  // A block cut short by a small output report, a wrong check or an unknown
  // part is not kept: the unit asks for it again.
  const auto part = static_cast<std::uint32_t>(LittleEndian(report, 0, 4));
  const bool whole = report.size() >= kBlockBytes;
  const auto data = whole ? report.subspan(kBlockDataStart, kBlockDataBytes) : std::span<const std::uint8_t>{};
  if (!whole || LittleEndian(report, 8, 4) != ImageCrc(data) || (part != kMotherBlock && part != kSlaveBlock)) {
    response.answers.push_back(Answer(kSendAgain, sequence));
    return response;
  }

  // Blocks beyond the told sizes (the transfer's last block often is one)
  // are acknowledged and dropped. Every good block costs a flash write, so a
  // transfer's time depends only on its block count.
  if (part == kMotherBlock && motherImage_.size() < motherSize_) Keep(motherImage_, motherSize_, data);
  else if (part == kSlaveBlock && slaveImage_.size() < slaveSize_) Keep(slaveImage_, slaveSize_, data);
  response.work = UnitWork::BlockWrite;
  std::uint8_t want = motherImage_.size() < motherSize_ ? kWantMother : kWantSlave;
  if (asked == AskedImage::Mother) want = kWantMother;
  if (asked == AskedImage::Slave) want = kWantSlave;
  response.answers.push_back(Answer(want, sequence));
  return response;
}

bool WriteImageFiles(const std::filesystem::path& dir, const std::vector<std::uint8_t>& mother,
                     const std::vector<std::uint8_t>& slave, std::string* why) {
  auto fail = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return fail("cannot make " + dir.string() + ": " + error.message());
  for (const auto& [name, image] : {std::pair{"mother.bin", &mother}, std::pair{"slave.bin", &slave}}) {
    const std::filesystem::path path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
    out.close();
    if (!out) return fail("cannot write " + path.string());
  }
  return true;
}

}  // namespace tavix
