#pragma once

// Texture atlases and the glyph renderer.
//
// An atlas is one memory block: a header, a pixel image in one of the
// engine's colour formats, and tables that map code points (and, once
// rendered, glyph ids) to rectangles of the image. Little-endian s32 fields:
//
//   0   tag 0x1000002C          32  offset of the pixel image
//   4   total size in bytes     36  offset of the code table (n u32, ascending)
//   8   colour format           40  offset of the rectangle table (n x 28 bytes:
//   12  alpha format                x, y, width, height, bearing x, bearing y,
//   16  image width (power of 2)    advance, in code order)
//   20  image height            44  glyph-index section tag 0x10000010
//   24  row bytes               48  offset of the glyph-index table (n pairs
//   28  glyph count n               {glyph id, rectangle index}, -1 until
//   52, 56  0                       rendered, then ascending by glyph id)
//   60  name, NUL-terminated (at most 255 bytes with the NUL; may be absent)
//
// The glyph renderer measures and draws the glyphs of an outline font, one
// at a time into caller memory or all of an atlas at once. A glyph code with
// bit 27 (0x8000000) set carries a glyph id in its low 16 bits; any other
// code is a Unicode code point.

#include <stdint.h>

#include "gl/gfx_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kGfxAtlasTag = 0x1000002C,
  kGfxAtlasGlyphIndexTag = 0x10000010,
  kGfxGlyphIdCode = 0x8000000,
};

// One glyph as the caller describes it.
typedef struct GfxTextureAtlasSlot {
  int32_t x, y, width, height, bearingX, bearingY, advance, code;
} GfxTextureAtlasSlot;

// A glyph's place in the atlas image (28 bytes as stored).
typedef struct GfxTextureAtlasRect {
  int32_t x, y, width, height, bearingX, bearingY, advance;
} GfxTextureAtlasRect;

typedef struct GfxTextureAtlas {
  uint8_t* block;
  uint32_t size;
} GfxTextureAtlas;

typedef struct gfxglyphrenderer gfxglyphrenderer;

// Lays out and allocates an atlas (memory category 2) through the client of
// `base` (any object made by the gfx functions). 22 for missing arguments, a
// count outside 1..65535 or a name of 255 bytes or more; 12 when the size
// overflows or allocation fails.
int gfxCreateAtlas(void* base, const char* name, int color_format, int alpha_format, int count,
                   const GfxTextureAtlasSlot* slots, GfxTextureAtlas* atlas);
int gfxDeleteAtlas(void* base, GfxTextureAtlas* atlas);
// The rectangle of a code point; 2 when absent.
int gfxGetAtlasRect(const GfxTextureAtlas* atlas, uint32_t code, GfxTextureAtlasRect* rect);
// The rectangle of a glyph id of a rendered atlas; 2 when absent or never
// rendered.
int gfxGetAtlasRectByGlyphIndex(const GfxTextureAtlas* atlas, uint32_t glyph,
                                GfxTextureAtlasRect* rect);
// The sub-image of a code point (its pixels lie inside the atlas).
int gfxGetAtlasTexture(const GfxTextureAtlas* atlas, uint32_t code, GfxTextureData* texture);
// The whole image and the three tables (the glyph-index table is null
// without its section).
int gfxGetAtlasData(const GfxTextureAtlas* atlas, GfxTextureData* texture, int* count,
                    const uint32_t** codes, const GfxTextureAtlasRect** rects,
                    int32_t** glyph_index);

// A glyph renderer over a font file (path) or font bytes (not copied; they
// must outlive the renderer). 12 when it cannot be allocated, 22 when the
// font cannot be used.
int gfxCreateGlyphRenderer(void* base, const char* path, const void* bytes, int byte_count,
                           int face_index, float font_size, int weight, gfxglyphrenderer** out);
void gfxDestroyGlyphRenderer(gfxglyphrenderer* renderer);
// Each code's measurements as an atlas slot at (0, 0).
int gfxGetGlyphRendererSlots(gfxglyphrenderer* renderer, const uint32_t* codes, int count,
                             GfxTextureAtlasSlot* slots);
// Each code's glyph id as a glyph code (id + 0x8000000).
int gfxGetGlyphRendererGetGlyphId(gfxglyphrenderer* renderer, int count, const uint32_t* codes,
                                  uint32_t* ids);
int gfxGetGlyphRendererGetGlyphSize(gfxglyphrenderer* renderer, uint32_t code, int* width,
                                    int* height, int* left, int* top, int* advance);
// Draws one glyph in opaque white into caller pixels (cleared first),
// centred when the size differs from the glyph's.
int gfxGetGlyphRendererRenderGlyph(gfxglyphrenderer* renderer, uint32_t code, int width, int height,
                                   int row_bytes, int color_format, int alpha_format, void* pixels);
// Draws every glyph of the atlas in the colour word (0xAABBGGRR) and fills
// its glyph-index table.
int gfxGetGlyphRendererRender(gfxglyphrenderer* renderer, GfxTextureAtlas* atlas, uint32_t color);

#ifdef __cplusplus
}
#endif
