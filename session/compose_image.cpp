// SPDX-License-Identifier: MIT
#include "session/compose_image.h"

#include <algorithm>

#include "ports/trace.h"
#include "session/scratch_file.h"

namespace tavix {
namespace {

// Reads `count` bytes from `offset` of the firmware file into the start of
// `into`; false when the file ends first.
bool ReadAt(std::istream& file, std::uint64_t offset, std::uint32_t count, std::span<std::uint8_t> into) {
  // A count of 0 succeeds without touching the stream, so an image that was not chosen passes
  // whatever its offset.
  if (count == 0) return true;
  // An earlier read that ran into the end leaves failbit set, and seekg would then fail.
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(count));
  return file.gcount() == static_cast<std::streamsize>(count);
}

// The chosen images' sizes and their sum, taken in 64 bits so two large
// claims cannot wrap around to a small image.
std::uint64_t ChosenTotal(const ImageChoice& choice) {
  return std::uint64_t{choice.MotherSize()} + choice.SlaveSize();
}

ComposeStatus Read128(ImageState& image, std::istream& file, const ImageChoice& choice) {
  if (ChosenTotal(choice) > kImageBufferSize) return ComposeStatus::TooLarge;
  // A type that chose no image reads nothing.
  if (!ReadAt(file, choice.motherAt, choice.MotherSize(), image.motherImageBuffer)) return ComposeStatus::ImageNotRead;
  if (!ReadAt(file, choice.slaveAt, choice.SlaveSize(), image.slaveImageBuffer)) return ComposeStatus::ImageNotRead;
  return ComposeStatus::Composed;
}

ComposeStatus Read64(ImageState& image, std::istream& file, std::uint64_t fileLength, const FirmwareHeader& header) {
  const std::uint64_t imageLength = fileLength > kHeader64Size ? fileLength - kHeader64Size : 0;
  image.SoF = static_cast<std::uint32_t>(std::min<std::uint64_t>(imageLength, UINT32_MAX));
  image.slaveOffset = header.set1.motherSize;
  if (imageLength > kImageBufferSize) return ComposeStatus::TooLarge;
  if (!ReadAt(file, kHeader64Size, image.SoF, image.imageBuffer)) return ComposeStatus::ImageNotRead;
  return ComposeStatus::Composed;
}

ComposeStatus Compose128(const Tracer& trace, ImageState& image, const FirmwareHeader& header, const ImageChoice& choice,
                         const std::filesystem::path& scratchPath) {
  const std::uint32_t sizeM1 = header.set1.motherSize;
  const std::uint32_t sizeS1 = header.set1.slaveSize;
  const std::uint32_t sizeM2 = header.set2.motherSize;
  const std::uint32_t sizeS2 = header.set2.slaveSize;

  // A type that chose no image adds nothing.
  const std::uint32_t motherSize = choice.MotherSize();
  const std::uint32_t slaveSize = choice.SlaveSize();
  image.slaveOffset = motherSize;

  // Sizes are the header's.
  const std::uint64_t total = ChosenTotal(choice);
  image.SoM = motherSize;
  image.SoS = slaveSize;
  image.SoF = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
  if (total > kImageBufferSize) return ComposeStatus::TooLarge;
  if (!WriteScratchFile(scratchPath, {std::span<const std::uint8_t>(image.motherImageBuffer).first(motherSize),
                                      std::span<const std::uint8_t>(image.slaveImageBuffer).first(slaveSize)}))
    return ComposeStatus::ScratchNotWritten;

  const std::uint64_t sums[] = {std::uint64_t{sizeM1} + sizeS1, std::uint64_t{sizeM2} + sizeS2,
                                std::uint64_t{sizeM2} + sizeS1, std::uint64_t{sizeM1} + sizeS2};
  if (std::find(std::begin(sums), std::end(sums), total) == std::end(sums)) return ComposeStatus::NoSumMatched;

  trace.TraceF("\ntovin Success 4 combination! \ntovin SoF, SoM SoS: %d %d %d\n", static_cast<int>(image.SoF),
         static_cast<int>(image.SoM), static_cast<int>(image.SoS));
  if (!ReadScratchFile(scratchPath, std::span(image.imageBuffer).first(image.SoF)))
    return ComposeStatus::ScratchNotRead;
  trace.TraceF("\nHeader Size of final Size: %d %d %d %d\n", static_cast<int>(sizeM1), static_cast<int>(sizeS1),
         static_cast<int>(sizeM2), static_cast<int>(sizeS2));
  return ComposeStatus::Composed;
}

// The image was read whole behind the header; only the trace lines are left.
ComposeStatus Compose64(const Tracer& trace, const ImageState& image, const FirmwareHeader& header) {
  const std::uint32_t sizeM = header.set1.motherSize;
  const std::uint32_t sizeS = header.set1.slaveSize;
  trace.TraceF("\nHeader Size of final Size: %d %d\n", static_cast<int>(sizeM), static_cast<int>(sizeS));
  trace.TraceF("\nHeader Size of new Size: %d %d\n", static_cast<int>(image.SoF - sizeS),
         static_cast<int>(image.SoF - sizeM));
  trace.TraceF("\ntovin SoFS: %d\n", static_cast<int>(image.SoF));
  return image.SoF > kImageBufferSize ? ComposeStatus::TooLarge : ComposeStatus::Composed;
}

}  // namespace

ComposeStatus ReadChosenImages(ImageState& image, std::istream& file, std::uint64_t fileLength,
                               const FirmwareHeader& header, const ImageChoice& choice) {
  if (header.form == HeaderForm::Header64) return Read64(image, file, fileLength, header);
  return Read128(image, file, choice);
}

ComposeStatus ComposeImage(const Tracer& trace, ImageState& image, const FirmwareHeader& header, const ImageChoice& choice,
                           const std::filesystem::path& scratchPath) {
  if (header.form == HeaderForm::Header64) return Compose64(trace, image, header);
  return Compose128(trace, image, header, choice, scratchPath);
}

std::uint32_t PadLength(std::uint32_t imageSize) {
  // For 10000 bytes r is 928, which is 160 past a multiple of 256, so the pad is 96. The outer
  // modulo turns 256 into 0 when r is already a multiple, as for 2016 bytes.
  const std::uint32_t r = imageSize % kBlockImageBytes;
  return (256 - r % 256) % 256;
}

void PadImage(std::span<std::uint8_t> image, std::uint32_t imageSize) {
  // The extra word means that even a pad length of 0 writes something. For 10000 bytes this is 96
  // / 4 + 1 = 25 words, so the fill ends at byte 10100; for 10001 bytes it is 24 words, ending at
  // 10096.
  const std::uint32_t words = PadLength(imageSize) / 4 + 1;
  const std::size_t end = std::min<std::size_t>((std::size_t{imageSize} / 4 + words) * 4, image.size());
  if (imageSize < end) std::fill(image.begin() + imageSize, image.begin() + static_cast<std::ptrdiff_t>(end), 0x55);
}

}  // namespace tavix
