/*
 * Works out the row stride, the padded line count and the total bytes of a video frame; the size
 * builds on the first two and adds chroma and tile metadata. Nothing is kept between calls.
 */
#include "ovcodec2/layout.h"

namespace ovcodec2::layout {
namespace {

constexpr uint32_t kStrideAlign = 128;
constexpr uint32_t kLumaLinesAlign = 32;
constexpr uint32_t kChromaLinesAlign = 16;
constexpr uint32_t kBufferAlign = 4096;
constexpr uint32_t kTileWidth = 32;
constexpr uint32_t kTileHeight = 8;

constexpr uint32_t AlignUp(uint64_t value, uint32_t align) {
  return static_cast<uint32_t>((value + align - 1) / align * align);
}

uint32_t BytesPerPixel(uint32_t code) {
  switch (code) {
    case kFormatNv12:
      return 1;
    case kFormatP010:
      return 2;
    case kFormatRgba:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

uint32_t Stride(uint32_t code, uint32_t width) {
  return AlignUp(static_cast<uint64_t>(width) * BytesPerPixel(code), kStrideAlign);
}

uint32_t SliceHeight(uint32_t code, uint32_t height) {
  return code == kFormatNone ? 0 : AlignUp(height, kLumaLinesAlign);
}

uint32_t UsedBufferSize(uint32_t code, uint32_t width, uint32_t height, bool compressed) {
  // SliceHeight gives 0 only for kFormatNone, so other unknown codes are caught here by their zero
  // pixel size.
  if (BytesPerPixel(code) == 0) {
    return 0;
  }
  const uint64_t stride = Stride(code, width);
  uint64_t bytes = stride * SliceHeight(code, height);
  // Interleaved chroma shares the luma stride at half the lines, rounded up for an odd height.
  if (code != kFormatRgba) {
    bytes += stride * AlignUp((height + 1) / 2, kChromaLinesAlign);
  }
  bytes = AlignUp(bytes, kBufferAlign);
  if (compressed) {
    // 1920x1080 has 60 x 135 = 8100 tiles, so each metadata plane takes 8192 bytes.
    const uint64_t tiles = ((width + kTileWidth - 1) / kTileWidth) *
                           static_cast<uint64_t>((height + kTileHeight - 1) / kTileHeight);
    bytes += 2 * AlignUp(tiles, kBufferAlign);
  }
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace ovcodec2::layout
