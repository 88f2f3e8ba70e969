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
#include "session/session.h"

namespace tavix {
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
void ShowProgress(Session& session, std::uint32_t position, std::uint32_t blocks) {
  const std::uint32_t last = blocks > 0 ? blocks - 1 : 0;
  session.transfer.percentDone = last == 0 ? 100 : std::min(position, last) * 100 / last;
  if (session.transfer.percentDone == session.transfer.lastPercent) return;
  SetProgressPos(static_cast<int>(position));
  char text[16];
  std::snprintf(text, sizeof text, "%d %c", static_cast<int>(session.transfer.percentDone), '%');
  SetPercentText(text);
  session.transfer.lastPercent = session.transfer.percentDone;
}

// A transfer wait stops early on a Cancel, a unit no longer ready, or the
// window closing.
bool TransferWaitStops(const Session& session) {
  return session.transfer.abortFlag != 0 || !session.unit.deviceReady || session.window.WindowClosing != 0;
}

// Why a transfer wait was stopped early: the close outranks a Cancel, which
// outranks the unit no longer being ready.
TransferEnd StoppedBy(const Session& session) {
  if (session.window.WindowClosing != 0) return TransferEnd::Closing;
  if (session.transfer.abortFlag != 0) return TransferEnd::Cancelled;
  return TransferEnd::UnitLost;
}

// The start request and its wait; true when the unit is ready for block 0.
// A failed wait leaves its reason in `end`.
bool StartTransfer(Session& session, TransferEnd& end) {
  SetControlEnabled(Control::BrowseFile, false);
  SetControlEnabled(Control::Upgrade, false);
  SetControlEnabled(Control::PathEdit, false);

  SendStartUpgrade(session.channel);
  session.window.UpgradeInProgress = 1;

  // Closing the window stops the wait too: CMD_EXIT has gone to the unit.
  AnswerWait wait(session.channel, AnswerWaitKind::StartUpgrade);
  switch (wait.Run([&session] { return IsStartAnswer(session.channel); },
                   [&session] { return TransferWaitStops(session); })) {
    case WaitOutcome::Answered: break;
    case WaitOutcome::Stopped:
      session.transfer.transferFailed = 1;
      end = StoppedBy(session);
      break;
    case WaitOutcome::TimedOut:
      session.transfer.transferFailed = 1;
      end = TransferEnd::StartNotAnswered;
      ShowMessage(kResetDeviceError);
      ErrorBeep();
      break;
  }
  session.transfer.startAccepted = session.channel.InputReport.Get(1) == ANSWER_PRESENT ? 1 : 0;
  SetControlEnabled(Control::Cancel, true);
  return session.transfer.startAccepted != 0;
}

}  // namespace

std::uint32_t BlocksToSend(std::uint32_t imageSize, std::uint64_t motherSize, std::uint64_t slaveSize) {
  const auto blocksOf = [](std::uint64_t bytes) { return (bytes + kBlockImageBytes - 1) / kBlockImageBytes; };
  const std::uint64_t byImages = std::max<std::uint64_t>(1, blocksOf(motherSize)) + blocksOf(slaveSize);
  const std::uint64_t byCount = std::uint64_t{imageSize / kBlockImageBytes} + 1;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(byImages, byCount), UINT32_MAX));
}

void BuildImageBlock(Session& session, BlockPart part, std::uint32_t n) {
  std::uint64_t from = std::uint64_t{n} * kBlockImageBytes;
  if (part == BlockPart::Slave) from += session.image->slaveOffset;
  from = std::min<std::uint64_t>(from, kImageBufferSize - kBlockImageBytes);
  FillImageBlockPacket(
      session.transfer.blockPacket, part, session.image->SoF,
      std::span<const std::uint8_t, kImageBlockDataSize>(
          session.image->imageBuffer.begin() + static_cast<std::ptrdiff_t>(from), kImageBlockDataSize));
}

TransferEnd SendImage(Session& session, const TransferPlan& plan) {
  TransferEnd end = TransferEnd::Completed;
  if (!StartTransfer(session, end)) {
    // A start answered with anything but ANSWER_PRESENT is no answer to it.
    if (end == TransferEnd::Completed) end = TransferEnd::StartNotAnswered;
    return end;
  }

  if (plan.mode == UpgradeMode::Firmware) ShowMessage(kFirmwareStatusText);
  else if (plan.mode == UpgradeMode::Audio) ShowMessage(kAudioStatusText);

  PresetFirstBlockAnswer(session.channel);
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
    if (session.window.TabPressed) {
      PumpWindowMessages();
      session.window.TabPressed = 0;
    } else {
      PumpPendingMessages();
    }
    // The window was closed in that pump: CMD_EXIT went to the unit, which
    // has left its upgrade mode; no block may follow it.
    if (session.window.WindowClosing) {
      session.transfer.transferFailed = 1;
      end = TransferEnd::Closing;
      break;
    }

    const std::uint8_t wanted = session.channel.InputReport.Get(1);
    if (wanted == ANSWER_NEXT_MOTHER || firstBlock) {
      BuildImageBlock(session, BlockPart::Mother, motherBlockIndex++);
      firstBlock = false;
    } else if (wanted == ANSWER_NEXT_SLAVE) {
      BuildImageBlock(session, BlockPart::Slave, slaveBlockIndex++);
    }
    // Otherwise the packet keeps its content, ImageCrc included: the same
    // block goes again.
    SendImageBlock(session.channel, session.transfer.blockPacket);

    if (sequenceNumber > 255) sequenceNumber = 0;
    const auto sequence = static_cast<std::uint8_t>(sequenceNumber);
    AnswerWait wait(session.channel, AnswerWaitKind::ImageBlock);
    const WaitOutcome outcome = wait.Run([&session, sequence] { return IsBlockAnswer(session.channel, sequence); },
                                         [&session] { return TransferWaitStops(session); });
    if (outcome == WaitOutcome::TimedOut) {
      session.transfer.transferFailed = 1;
      end = TransferEnd::BlockNotAnswered;
      ShowMessage(plan.form == HeaderForm::Header128 ? kResetDeviceErrorWithStop : kResetDeviceError);
      ErrorBeep();
    } else if (outcome == WaitOutcome::Stopped) {
      session.transfer.transferFailed = 1;
      end = StoppedBy(session);
    }

    const std::uint8_t answer = session.channel.InputReport.Get(1);
    ShowProgress(session, acknowledged, plan.blocks);
    const bool taken = answer == ANSWER_NEXT_MOTHER || answer == ANSWER_NEXT_SLAVE;
    if (outcome == WaitOutcome::Answered && taken) {
      ++acknowledged;
      sentAgain = 0;
    }

    if (answer == ANSWER_UPLOAD_FAILED ||
        (outcome == WaitOutcome::Answered && !taken && ++sentAgain >= kMaxSendAgain)) {
      ShowMessage(kUploadFailedText);
      ErrorBeep();
      session.transfer.transferFailed = 1;
      end = TransferEnd::UploadFailed;
      break;
    }
    ++sequenceNumber;
    if (session.transfer.transferFailed) break;
  }
  return end;
}

}  // namespace tavix
