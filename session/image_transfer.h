// SPDX-License-Identifier: MIT
#pragma once
// The block transfer of an upgrade run: CMD_START_UPGRADE, then the image in
// IMAGE_BLOCK reports of 1008 image bytes, one at a time, each acknowledged
// by the unit, whose answer also says which image the next block comes from.
#include <array>
#include <cstdint>

#include "firmware/firmware_header.h"
#include "protocol/commands.h"
#include "session/run_outcome.h"

namespace tavix {

class Session;

// The blocks each image fills: one per 1008 image bytes rounded up, each
// image on its own (the slave image starts in a fresh block). The mother
// image fills at least one: the first block is always a mother block.
struct ImageBlocks {
  std::uint32_t mother = 1;
  std::uint32_t slave = 0;
};
ImageBlocks BlocksOfImages(std::uint64_t motherSize, std::uint64_t slaveSize);

// What the transfer needs to know of the image besides the image buffer,
// SoF and slaveOffset.
struct TransferPlan {
  HeaderForm form = HeaderForm::Header128;  // chooses the block timeout text
  UpgradeMode mode = UpgradeMode::None;     // chooses the status text
  // Blocks the unit must acknowledge before the transfer is complete.
  std::uint32_t blocks = 1;
  // The blocks of each image: every one must go out before a block past the
  // end of either is sent (as the transfer's final padding).
  ImageBlocks images;
};

// The number of blocks a transfer must have acknowledged: every block of
// both images, and never fewer than SoF / 1008 + 1.
std::uint32_t BlocksToSend(std::uint32_t imageSize, std::uint64_t motherSize, std::uint64_t slaveSize);

// Packs blockPacket (the protocol's one packer): the part, SoF, the 1008
// image bytes of mother block `n` (from byte n * 1008) or slave block `n`
// (from byte slaveOffset + n * 1008), and their ImageCrc.
void BuildImageBlock(Session& session, BlockPart part, std::uint32_t n);


// Runs the transfer; leaves startAccepted and says how the run ends, the one
// value the result stage decides by: Success only when every block of both
// images was acknowledged and no Cancel came.
RunOutcome SendImage(Session& session, const TransferPlan& plan);

}  // namespace tavix
