// SPDX-License-Identifier: MIT
#pragma once
// The image an upgrade run sends: the chosen mother image followed directly
// by the chosen slave image, then the padding. Built in the session's image
// buffers, which live as long as the session and are never cleared between
// runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>

#include "firmware/firmware_header.h"
#include "firmware/image_choice.h"
#include "ports/trace.h"
#include "session/session_state.h"

namespace tavix {

// The largest image the unit takes (0xFA000).
inline constexpr std::uint32_t kMaxImageSize = 1'024'000;
// Image bytes carried by one IMAGE_BLOCK.
inline constexpr std::uint32_t kBlockImageBytes = 1008;
// The padding word written behind the image.
inline constexpr std::uint32_t kPadWord = 0x55555555;

// The scratch file a 128-byte-header run writes the two images into and
// reads them back from, in the run's private scratch directory.
inline constexpr const char* kScratchFileName = "final.bin";

enum class ComposeStatus {
  Composed,
  NoSumMatched,       // the composed size is none of the four set sums
  TooLarge,           // the image would not fit its buffer: nothing was read
  ImageNotRead,       // the firmware file ended before its images did
  ScratchNotWritten,  // final.bin could not be created or written
  ScratchNotRead,     // final.bin could not be opened again or read back
};

// The run's one reading of the images: at its start, before the unit is
// told of the file, the chosen images are read out of the firmware file (a
// 128-byte header's into the mother and slave image buffers, a 64-byte
// header's every byte behind the header into imageBuffer, setting SoF and
// slaveOffset). What the unit is sent comes from this reading alone, so a
// file changed during the run cannot reach it. `fileLength` is the length
// of the file the header was read from. TooLarge: nothing was read, the
// image would not fit its buffer (the size checks refuse it later);
// ImageNotRead: the file ended first. Never writes past a buffer.
ComposeStatus ReadChosenImages(ImageState& image, std::istream& file, std::uint64_t fileLength,
                               const FirmwareHeader& header, const ImageChoice& choice);

// Composes the image to send from that reading into imageBuffer, mother
// image first, and sets SoF, SoM, SoS and slaveOffset. A 128-byte header
// goes through the scratch file. Writes the composition's trace lines.
ComposeStatus ComposeImage(const Tracer& trace, ImageState& image, const FirmwareHeader& header, const ImageChoice& choice,
                           const std::filesystem::path& scratchPath);

// The pad length: the bytes that bring SoF mod 1008 up to the next multiple
// of 256.
std::uint32_t PadLength(std::uint32_t imageSize);

// Writes the padding 0x55 bytes behind the image: from byte `imageSize` to
// the end of the word floor(P / 4) words after the one that holds that byte.
// For a size that is a multiple of 4 these are P + 4 bytes; for another size
// the image's last bytes stay as they are.
void PadImage(std::span<std::uint8_t> image, std::uint32_t imageSize);

}  // namespace tavix
