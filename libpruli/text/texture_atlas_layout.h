#pragma once

// The stored layout of a texture atlas (see glyph_renderer.h) and its
// checked reader, shared by the atlas writer and every engine's bitmap
// fonts.

#include <stdint.h>
#include <string.h>

#include "text/glyph_renderer.h"

namespace gfx_atlas_layout {

inline constexpr int kHeaderSize = 60;
inline constexpr int kMaxName = 255;
inline constexpr int kMaxCount = 65535;
inline constexpr int kGap = 2;
inline constexpr int kMaxRowWidth = 512;
inline constexpr int kRectSize = 28;
inline constexpr int kEntrySize = 4 + kRectSize + 8;  // code, rectangle, glyph-index pair

// Header fields.
enum : uint32_t {
  kTagAt = 0,
  kSizeAt = 4,
  kColorAt = 8,
  kAlphaAt = 12,
  kWidthAt = 16,
  kHeightAt = 20,
  kRowBytesAt = 24,
  kCountAt = 28,
  kPixelsAt = 32,
  kCodesAt = 36,
  kRectsAt = 40,
  kIndexTagAt = 44,
  kIndexAt = 48,
  kNameAt = 60,
};

inline int32_t Get(const uint8_t* block, uint32_t at) {
  int32_t value;
  memcpy(&value, block + at, sizeof(value));
  return value;
}

inline void Put(uint8_t* block, uint32_t at, int32_t value) {
  memcpy(block + at, &value, sizeof(value));
}

// Alignment and bits per pixel of a colour format.
void Layout(int format, int* alignment, int* bits);

// The atlas's tables, checked to lie inside its block.
struct View {
  uint8_t* block;
  int count;
  int width, height, row_bytes, color, alpha;
  uint32_t pixels, codes, rects, index;  // index 0: no glyph-index table
};

// 22 (reported) for a block that is not an atlas this code reads.
int Open(const GfxTextureAtlas* atlas, View* out);

inline const uint32_t* Codes(const View& v) {
  return reinterpret_cast<const uint32_t*>(v.block + v.codes);
}
inline GfxTextureAtlasRect* Rects(const View& v) {
  return reinterpret_cast<GfxTextureAtlasRect*>(v.block + v.rects);
}
inline int32_t* Index(const View& v) {
  return v.index != 0 ? reinterpret_cast<int32_t*>(v.block + v.index) : nullptr;
}

// The rectangle index of a code; -1 when absent.
int Find(const View& v, uint32_t code);

}  // namespace gfx_atlas_layout
