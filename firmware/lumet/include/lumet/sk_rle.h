#pragma once

// The run-length format of framebuffer read-back. A stream is a sequence of
// items without padding: a 32-bit little-endian header (bit 31 set: a run,
// clear: a literal group; bits 0-30: the count N) followed by one pixel
// repeated N times (a run, N >= 2) or by N pixels each once (a literal
// group, N >= 1). Pixels are in row-major order over the encoded rectangle
// and items carry no row markers: the reader wraps at the rectangle's width.
// The MCU writes the stream in chunks; the application processor joins them
// and decodes the whole stream at once.

#include <cstddef>
#include <cstdint>

namespace lumet {

class SkRLE {
 public:
  static constexpr uint32_t kRunFlag = 0x80000000u;
  static constexpr uint32_t kCountMask = 0x7FFFFFFFu;
  static constexpr size_t kHeaderBytes = 4;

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
