#pragma once

// The video buffer layout library: plane geometry and buffer sizes of the
// codec formats. Planes are aligned as the hardware reads them: luma stride
// to 128 bytes, luma height to 32 lines, chroma height to 16 lines, buffers
// to 4096 bytes. Compressed (tiled) layouts add a metadata plane of one byte
// per 32x8 tile for each of luma and chroma, aligned to 4096.

#include <cstdint>

namespace ovcodec2::layout {

enum FormatCode : uint32_t {
  kFormatNone = 0,
  kFormatNv12 = 1,  // 8-bit 4:2:0, interleaved chroma
  kFormatP010 = 2,  // 10-bit 4:2:0 in 16-bit words
  kFormatRgba = 3,  // 32-bit RGBA
};

uint32_t Stride(uint32_t code, uint32_t width);
uint32_t SliceHeight(uint32_t code, uint32_t height);
// Bytes the buffer uses; 0 for an unknown code.
uint32_t UsedBufferSize(uint32_t code, uint32_t width, uint32_t height, bool compressed);

}  // namespace ovcodec2::layout
