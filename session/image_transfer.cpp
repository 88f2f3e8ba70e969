// SPDX-License-Identifier: MIT
#include "session/image_transfer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "channel/answer_wait.h"
#include "channel/report_channel.h"
#include "ports/text.h"
#include "ports/messages.h"
#include "ports/window_ops.h"
#include "protocol/answers.h"
#include "protocol/requests.h"
#include "session/compose_image.h"
#include "session/identification.h"
#include "session/session.h"
#include "session/unit_step.h"

namespace tavix {
namespace {

constexpr const char* kUploadFailedText = N_("Communication error: The upload has failed. Please try again.");
constexpr const char* kFirmwareStatusText = N_("Upgrading device firmware... ( Please do not unplug the cable )");
constexpr const char* kAudioStatusText = N_("Upgrading firmware... ( Please do not unplug the cable )");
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
  session.Ui().SetProgressPos(static_cast<int>(position));
  char text[16];
  std::snprintf(text, sizeof text, "%d %c", static_cast<int>(session.transfer.percentDone), '%');
  session.Ui().SetPercentText(text);
  session.transfer.lastPercent = session.transfer.percentDone;
}

// A transfer wait stops early on a Cancel, a unit no longer ready, or the
// window closing.
bool TransferWaitStops(const Session& session) {
  return session.transfer.abortFlag != 0 || !session.unit.deviceReady || session.Closing();
}

// Why a transfer wait was stopped early: the close outranks a Cancel, which
// outranks the unit no longer being ready.
RunOutcome StoppedBy(const Session& session) {
  if (session.Closing()) return RunOutcome::WindowClosed;
  if (session.transfer.abortFlag != 0) return RunOutcome::Cancelled;
  return RunOutcome::UnitLost;
}

// A block the unit asked for that neither image has while the other still
// has blocks to send: serving it would send padding, or bytes of the other
// image, under the wrong name.
constexpr const char* kPastImageText =
    N_("Communication error: The device asked for a block the image does not have. Please try again.");

// The start request and its wait; true when the unit answered it ready for
// block 0, by the report the wait recognised. A failed start leaves its
// reason in `end`.
bool StartTransfer(Session& session, RunOutcome& end) {
  session.Ui().SetControlEnabled(Control::BrowseFile, false);
  session.Ui().SetControlEnabled(Control::Upgrade, false);
  session.Ui().SetControlEnabled(Control::PathEdit, false);

  WaitOutcome outcome = WaitOutcome::OutOfStep;
  if (!ReportsOutOfStep(session)) {
    const RequestNumber request = SendStartUpgrade(session.channel);
    // Closing the window stops the wait too: CMD_EXIT has gone to the unit.
    AnswerWait wait = session.Wait(AnswerWaitKind::StartUpgrade);
    outcome = AwaitAnswer(session, wait, request, IsStartAnswer, [&session] { return TransferWaitStops(session); });
  }
  switch (outcome) {
    case WaitOutcome::Answered: break;
    case WaitOutcome::Stopped: end = StoppedBy(session); break;
    case WaitOutcome::TimedOut:
    case WaitOutcome::OutOfStep:
      end = outcome == WaitOutcome::TimedOut ? RunOutcome::NoAnswer : RunOutcome::OutOfStep;
      session.Ui().ShowMessage(kResetDeviceError);
      session.Ui().ErrorBeep();
      break;
  }
  session.transfer.startAccepted = outcome == WaitOutcome::Answered ? 1 : 0;
  session.Ui().SetControlEnabled(Control::Cancel, true);
  return outcome == WaitOutcome::Answered;
}

// Ends the transfer with a message and the error sound.
RunOutcome FailWith(Session& session, const Text& text, RunOutcome end) {
  session.Ui().ShowMessage(text);
  session.Ui().ErrorBeep();
  return end;
}

// The blocks, from the start's answer to the last block's.
RunOutcome SendBlocks(Session& session, const TransferPlan& plan) {
  if (plan.mode == UpgradeMode::Firmware) session.Ui().ShowMessage(kFirmwareStatusText);
  else if (plan.mode == UpgradeMode::Audio) session.Ui().ShowMessage(kAudioStatusText);

  PresetFirstBlockAnswer(session.channel);
  session.Ui().SetPercentTabStop(true);
  const char* const timeoutText = plan.form == HeaderForm::Header128 ? kResetDeviceErrorWithStop : kResetDeviceError;

  // The first block is always a mother block; after it, the unit's answer
  // to each block names the next.
  NextBlock wanted = NextBlock::Mother;
  std::uint32_t motherBlockIndex = 0;
  std::uint32_t slaveBlockIndex = 0;
  std::uint32_t sequenceNumber = 0;
  // Blocks the unit took and asked past. A block it asked to have again
  // does not count, so the transfer goes on until every block has been
  // acknowledged. A block past the end of an image goes out only once every
  // block of both images has: so when this reaches plan.blocks, the unit
  // has acknowledged both images whole.
  std::uint32_t acknowledged = 0;
  int sentAgain = 0;  // "send again" answers to the current block in a row
  while (acknowledged < plan.blocks) {
    // The only point of the loop at which window messages (a Cancel click
    // among them) are handled.
    if (session.window.TabPressed) {
      session.PumpWindowMessages();
      session.window.TabPressed = 0;
    } else {
      session.PumpPendingMessages();
    }
    // The window was closed in that pump: CMD_EXIT went to the unit, which
    // has left its upgrade mode; no block may follow it.
    if (session.Closing()) return RunOutcome::WindowClosed;

    const bool motherLeft = motherBlockIndex < plan.images.mother;
    const bool slaveLeft = slaveBlockIndex < plan.images.slave;
    if (wanted == NextBlock::Mother) {
      if (!motherLeft && slaveLeft) return FailWith(session, kPastImageText, RunOutcome::BlockPastImage);
      BuildImageBlock(session, BlockPart::Mother, motherBlockIndex++);
    } else if (wanted == NextBlock::Slave) {
      if (!slaveLeft && motherLeft) return FailWith(session, kPastImageText, RunOutcome::BlockPastImage);
      BuildImageBlock(session, BlockPart::Slave, slaveBlockIndex++);
    }
    // Otherwise the packet keeps its content, ImageCrc included: the same
    // block goes again.
    if (ReportsOutOfStep(session)) return FailWith(session, timeoutText, RunOutcome::OutOfStep);
    const RequestNumber request = SendImageBlock(session.channel, session.transfer.blockPacket);

    if (sequenceNumber > 255) sequenceNumber = 0;
    const auto sequence = static_cast<std::uint8_t>(sequenceNumber);
    AnswerWait wait = session.Wait(AnswerWaitKind::ImageBlock);
    const WaitOutcome outcome =
        AwaitAnswer(session, wait, request, [sequence](ReportBytes report) { return IsBlockAnswer(report, sequence); },
                    [&session] { return TransferWaitStops(session); });
    ShowProgress(session, acknowledged, plan.blocks);
    switch (outcome) {
      case WaitOutcome::Answered: break;
      case WaitOutcome::TimedOut: return FailWith(session, timeoutText, RunOutcome::NoAnswer);
      case WaitOutcome::OutOfStep: return FailWith(session, timeoutText, RunOutcome::OutOfStep);
      case WaitOutcome::Stopped: return StoppedBy(session);
    }

    wanted = DecodeNextBlock(wait.Answer());
    if (wanted == NextBlock::UploadFailed) return FailWith(session, kUploadFailedText, RunOutcome::UploadFailed);
    if (wanted != NextBlock::SendAgain) {
      ++acknowledged;
      sentAgain = 0;
    } else if (++sentAgain >= kMaxSendAgain) {
      return FailWith(session, kUploadFailedText, RunOutcome::UploadFailed);
    }
    ++sequenceNumber;
  }
  return RunOutcome::Success;
}

}  // namespace

ImageBlocks BlocksOfImages(std::uint64_t motherSize, std::uint64_t slaveSize) {
  const auto blocksOf = [](std::uint64_t bytes) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((bytes + kBlockImageBytes - 1) / kBlockImageBytes,
                                                              UINT32_MAX / 2));
  };
  return {std::max<std::uint32_t>(1, blocksOf(motherSize)), blocksOf(slaveSize)};
}

std::uint32_t BlocksToSend(std::uint32_t imageSize, std::uint64_t motherSize, std::uint64_t slaveSize) {
  const ImageBlocks images = BlocksOfImages(motherSize, slaveSize);
  const std::uint64_t byImages = std::uint64_t{images.mother} + images.slave;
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

RunOutcome SendImage(Session& session, const TransferPlan& plan) {
  RunOutcome outcome = RunOutcome::Success;
  if (StartTransfer(session, outcome)) outcome = SendBlocks(session, plan);
  // A Cancel taken after the last block's wait still fails the run.
  if (outcome == RunOutcome::Success && session.transfer.abortFlag != 0) outcome = RunOutcome::Cancelled;
  return outcome;
}

}  // namespace tavix
