// SPDX-License-Identifier: MIT
#pragma once
// The block transfer of an upgrade run: CMD_START_UPGRADE, then the image in
// IMAGE_BLOCK reports of 1008 image bytes, one at a time, each acknowledged
// by the unit, whose answer also says which image the next block comes from.
#include <array>
#include <cstdint>

#include "firmware/firmware_header.h"
#include "protocol/commands.h"

namespace tavix {

// Set by "&Cancel"; cleared when an upgrade run starts.
extern unsigned char abortFlag;
// 1 once anything in the run's transfer has failed (the start included).
extern unsigned char transferFailed;
// The unit answered the start request ready for the first block.
extern unsigned char startAccepted;
// The percentage shown last; kept for the life of the process, so the first
// block of a later run updates the bar only when the previous run ended at
// another percentage.
extern std::uint32_t percentDone;
extern std::uint32_t lastPercent;

// The block being sent; keeps its content between blocks and between runs.
// Word 3 is never written.
extern std::array<std::uint8_t, kImageBlockSize> blockPacket;

// What the transfer needs to know of the image besides the image buffer,
// SoF and slaveOffset.
struct TransferPlan {
  HeaderForm form = HeaderForm::Header128;  // chooses the block timeout text
  UpgradeMode mode = UpgradeMode::None;     // chooses the status text
  // Blocks the unit must acknowledge before the transfer is complete.
  std::uint32_t blocks = 1;
};

// The number of blocks a transfer must have acknowledged: one block per
// 1008 image bytes rounded up, for each image on its own (the slave image
// starts in a fresh block, and the first block is always a mother block),
// and never fewer than SoF / 1008 + 1.
std::uint32_t BlocksToSend(std::uint32_t imageSize, std::uint64_t motherSize, std::uint64_t slaveSize);

// Packs blockPacket (the protocol's one packer): the part, SoF, the 1008
// image bytes of mother block `n` (from byte n * 1008) or slave block `n`
// (from byte slaveOffset + n * 1008), and their ImageCrc.
void BuildImageBlock(BlockPart part, std::uint32_t n);

// How the transfer ended.
enum class TransferEnd {
  Completed,        // every block acknowledged
  StartNotAnswered, // the start request timed out
  BlockNotAnswered, // a block's answer timed out
  UploadFailed,     // the unit reported a failed upload, or kept asking for a block
  Cancelled,        // "&Cancel" stopped a wait
  Closing,          // the window closed
  UnitLost,         // the unit stopped being ready during a wait
};

// Runs the transfer; leaves transferFailed and startAccepted for the result
// and says why it ended. An end other than Completed has set transferFailed.
TransferEnd SendImage(const TransferPlan& plan);

}  // namespace tavix
