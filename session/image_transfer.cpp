// SPDX-License-Identifier: MIT
#include "session/image_transfer.h"

#include <algorithm>
#include <cstdio>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "ports/messages.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/compose_image.h"
#include "session/identification.h"

namespace tavix {

unsigned char abortFlag = 0;
unsigned char transferFailed = 0;
unsigned char startAccepted = 0;
std::uint32_t percentDone = 0;
std::uint32_t lastPercent = 0;
std::array<std::uint8_t, kImageBlockSize> blockPacket{};

namespace {

constexpr const char* kUploadFailedText = "Communication error: The upload has failed. Please try again.";
constexpr const char* kFirmwareStatusText = "Upgrading device firmware... ( Please do not unplug the cable )";
constexpr const char* kAudioStatusText = "Upgrading firmware... ( Please do not unplug the cable )";
// A unit that asks for the same block again this many times in a row will
// not take it: the transfer ends as an upload failure instead of sending it
// until Cancel. Ten tries cover a few disturbed transfers on a noisy cable.
constexpr int kMaxSendAgain = 10;

// Every block number stays below the number of blocks the transfer needs
// (at most two images of 1,024,000 bytes in 1008-byte blocks), so a block
// read from the slave offset stays inside the image buffer.
static_assert(std::size_t{kMaxImageSize} + 2 * (kMaxImageSize / kBlockImageBytes + 2) * kBlockImageBytes +
                      kBlockImageBytes <=
                  kImageBufferSize,
              "a block may read past the image buffer");

// Shows the progress of the block at `position` among `blocks`: the bar and
// "%d %c" in the percent box, only when the percentage changed. A transfer
// of a single block shows 100 at once.
void ShowProgress(std::uint32_t position, std::uint32_t blocks) {
  const std::uint32_t last = blocks > 0 ? blocks - 1 : 0;
  percentDone = last == 0 ? 100 : std::min(position, last) * 100 / last;
  if (percentDone == lastPercent) return;
  SetProgressPos(static_cast<int>(position));
  char text[16];
  std::snprintf(text, sizeof text, "%d %c", static_cast<int>(percentDone), '%');
  SetPercentText(text);
  lastPercent = percentDone;
}

// Why a transfer wait was stopped early: the close outranks a Cancel, which
// outranks the unit no longer being ready.
TransferEnd StoppedBy() {
  if (WindowClosing != 0) return TransferEnd::Closing;
  if (abortFlag != 0) return TransferEnd::Cancelled;
  return TransferEnd::UnitLost;
}

// The start request and its wait; true when the unit is ready for block 0.
// A failed wait leaves its reason in `end`.
bool StartTransfer(TransferEnd& end) {
  SetControlEnabled(Control::BrowseFile, false);
  SetControlEnabled(Control::Upgrade, false);
  SetControlEnabled(Control::PathEdit, false);

  SendStartUpgrade();
  UpgradeInProgress = 1;

  // Closing the window stops the wait too: CMD_EXIT has gone to the unit.
  AnswerWait wait(AnswerWaitKind::StartUpgrade);
  switch (wait.Run(IsStartAnswer, [] { return abortFlag != 0 || !deviceReady || WindowClosing != 0; })) {
    case WaitOutcome::Answered: break;
    case WaitOutcome::Stopped:
      transferFailed = 1;
      end = StoppedBy();
      break;
    case WaitOutcome::TimedOut:
      transferFailed = 1;
      end = TransferEnd::StartNotAnswered;
      ShowMessage(kResetDeviceError);
      ErrorBeep();
      break;
  }
  startAccepted = InputReport.Get(1) == ANSWER_PRESENT ? 1 : 0;
  SetControlEnabled(Control::Cancel, true);
  return startAccepted != 0;
}

}  // namespace

std::uint32_t BlocksToSend(std::uint32_t imageSize, std::uint64_t motherSize, std::uint64_t slaveSize) {
  const auto blocksOf = [](std::uint64_t bytes) { return (bytes + kBlockImageBytes - 1) / kBlockImageBytes; };
  const std::uint64_t byImages = std::max<std::uint64_t>(1, blocksOf(motherSize)) + blocksOf(slaveSize);
  const std::uint64_t byCount = std::uint64_t{imageSize / kBlockImageBytes} + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(byImages, byCount), UINT32_MAX));
}

void BuildImageBlock(BlockPart part, std::uint32_t n) {
  std::uint64_t from = std::uint64_t{n} * kBlockImageBytes;
  if (part == BlockPart::Slave) from += slaveOffset;
  from = std::min<std::uint64_t>(from, kImageBufferSize - kBlockImageBytes);
  FillImageBlockPacket(blockPacket, part, SoF,
                       std::span<const std::uint8_t, kImageBlockDataSize>(
                           imageBuffer.begin() + static_cast<std::ptrdiff_t>(from), kImageBlockDataSize));
}

TransferEnd SendImage(const TransferPlan& plan) {
  TransferEnd end = TransferEnd::Completed;
  if (!StartTransfer(end)) {
    // A start answered with anything but ANSWER_PRESENT is no answer to it.
    if (end == TransferEnd::Completed) end = TransferEnd::StartNotAnswered;
    return end;
  }

  if (plan.mode == UpgradeMode::Firmware) ShowMessage(kFirmwareStatusText);
  else if (plan.mode == UpgradeMode::Audio) ShowMessage(kAudioStatusText);

  PresetFirstBlockAnswer();
  bool firstBlock = true;
  std::uint32_t motherBlockIndex = 0;
  std::uint32_t slaveBlockIndex = 0;
  SetPercentTabStop(true);

  std::uint32_t sequenceNumber = 0;
  // Blocks the unit took and asked past. A block it asked to have again
  // does not count, so the transfer goes on until every block of both
  // images has been acknowledged.
  std::uint32_t acknowledged = 0;
  int sentAgain = 0;  // "send again" answers to the current block in a row
  while (acknowledged < plan.blocks) {
    // The only point of the loop at which window messages (a Cancel click
    // among them) are handled.
    if (TabPressed) {
      PumpWindowMessages();
      TabPressed = 0;
    } else {
      PumpPendingMessages();
    }
    // The window was closed in that pump: CMD_EXIT went to the unit, which
    // has left its upgrade mode; no block may follow it.
    if (WindowClosing) {
      transferFailed = 1;
      end = TransferEnd::Closing;
      break;
    }

    const std::uint8_t wanted = InputReport.Get(1);
    if (wanted == ANSWER_NEXT_MOTHER || firstBlock) {
      BuildImageBlock(BlockPart::Mother, motherBlockIndex++);
      firstBlock = false;
    } else if (wanted == ANSWER_NEXT_SLAVE) {
      BuildImageBlock(BlockPart::Slave, slaveBlockIndex++);
    }
    // Otherwise the packet keeps its content, ImageCrc included: the same
    // block goes again.
    SendImageBlock(blockPacket);

    if (sequenceNumber > 255) sequenceNumber = 0;
    const auto sequence = static_cast<std::uint8_t>(sequenceNumber);
    AnswerWait wait(AnswerWaitKind::ImageBlock);
    const WaitOutcome outcome = wait.Run([sequence] { return IsBlockAnswer(sequence); },
                                         [] { return abortFlag != 0 || !deviceReady || WindowClosing != 0; });
    if (outcome == WaitOutcome::TimedOut) {
      transferFailed = 1;
      end = TransferEnd::BlockNotAnswered;
      ShowMessage(plan.form == HeaderForm::Header128 ? kResetDeviceErrorWithStop : kResetDeviceError);
      ErrorBeep();
    } else if (outcome == WaitOutcome::Stopped) {
      transferFailed = 1;
      end = StoppedBy();
    }

    const std::uint8_t answer = InputReport.Get(1);
    ShowProgress(acknowledged, plan.blocks);
    const bool taken = answer == ANSWER_NEXT_MOTHER || answer == ANSWER_NEXT_SLAVE;
    if (outcome == WaitOutcome::Answered && taken) {
      ++acknowledged;
      sentAgain = 0;
    }

    if (answer == ANSWER_UPLOAD_FAILED ||
        (outcome == WaitOutcome::Answered && !taken && ++sentAgain >= kMaxSendAgain)) {
      ShowMessage(kUploadFailedText);
      ErrorBeep();
      transferFailed = 1;
      end = TransferEnd::UploadFailed;
      break;
    }
    ++sequenceNumber;
    if (transferFailed) break;
  }
  return end;
}

}  // namespace tavix
