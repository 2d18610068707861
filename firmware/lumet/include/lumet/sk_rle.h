#pragma once

// The run-length format of framebuffer read-back. A stream is a sequence of
// items without padding: a 32-bit little-endian header (bit 31 set: a run,
// clear: a literal group; bits 0-30: the count N) followed by one pixel
// repeated N times (a run, N >= 2) or by N pixels each once (a literal
// group, N >= 1). Pixels are in row-major order over the encoded rectangle
// and items carry no row markers: the reader wraps at the rectangle's width.
// The MCU writes the stream in chunks; the application processor joins them
// and decodes the whole stream at once.
//
// A single pixel after a run opens a new literal group; a run never carries
// a count of one. Each `Encode` call starts a new item, so literal groups are
// split at chunk boundaries.

#include <cstddef>
#include <cstdint>

#include "lumet/path.h"

namespace lumet {

class SkRLE {
 public:
  static constexpr uint32_t kRunFlag = 0x80000000u;
  static constexpr uint32_t kCountMask = 0x7FFFFFFFu;
  static constexpr size_t kHeaderBytes = 4;

  static constexpr uint32_t kDone = 0xFFFFFFFFu;

  // Where the next chunk of a read-back starts: the first pixel whose item
  // has not been written yet. {0, 0, false} before the first chunk; the call
  // that writes the last item sets {kDone, kDone, true}.
  struct ResumptionContext {
    uint32_t row = 0;
    uint32_t column = 0;
    bool done = false;
  };

  // Writes a pixel's `bytes_per_pixel` bytes to `out` (`count` is always 1).
  using ConvertPixel = void (*)(uint8_t* out, const uint8_t* pixel, uint32_t count);

  // Encodes the next chunk of `rect` (inside the `width` x `height` image at
  // `src`, rows `src_row_bytes` apart) into `out`, at most `out_size` bytes.
  // Returns the bytes written: 0 when the arguments are refused (null
  // buffers, a rectangle outside the image, a done context, a context past
  // the image, a zero pixel size, which is logged), when nothing is left, or
  // when `out_size` holds less than one item (4 + P bytes). Without a
  // context the chunk starts at the rectangle's first pixel.
  static uint32_t Encode(const uint8_t* src, uint32_t src_row_bytes, uint16_t width,
                         uint16_t height, uint32_t bytes_per_pixel, const SkIRect& rect,
                         uint8_t* out, uint32_t out_size, ConvertPixel convert,
                         ResumptionContext* context);

  // Where decoded pixels go: rows `row_bytes` apart, `width` pixels a row.
  struct DstInfo {
    size_t row_bytes = 0;
    uint32_t width = 0;
  };

  // Expands `src_size` encoded bytes of `bytes_per_pixel`-byte pixels into
  // `dst` (`dst_size` bytes). Pixel i lands in row i / width at column
  // i % width. Returns how far the destination is filled: every completed
  // row counts `row_bytes` (the gap behind the width included), a partial
  // row its pixels. A caller that expects a full frame compares the result
  // with rows x row_bytes. Decoding stops at a malformed item (a run of
  // fewer than two pixels, an empty literal group, a body cut short) and at
  // the first pixel that does not fit; what was written until then stays.
  // `last` is kept for callers of the platform's signature and must be null.
  static size_t Decode(const uint8_t* src, size_t src_size, uint32_t bytes_per_pixel, uint8_t* dst,
                       size_t dst_size, const DstInfo* info, const void* last = nullptr);
};

}  // namespace lumet
