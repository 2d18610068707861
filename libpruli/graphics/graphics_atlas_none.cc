// Builds without texture atlases draw no bitmap-font text.
#include "graphics/graphics_text.h"
#include "log/log.h"

// Stands in for atlas text drawing: it reads no glyph, paints nothing and returns
// kPruliNotSupported.
extern "C" void graphics_atlas_function(void) {}

int draw_graphics_atlas_text(void* graphics, gfxfont* font, lineruniterator* it, float x, float y,
                             uint32_t style, float letter_spacing, float line_offset,
                             float* out_advance, float opacity, float brightness,
                             const GfxBrush* brush, const GfxStroke* stroke, int paint_order) {
  (void)graphics, (void)font, (void)it, (void)y, (void)style, (void)letter_spacing,
      (void)line_offset;
  (void)opacity, (void)brightness, (void)brush, (void)stroke, (void)paint_order;
  // The advance comes back as the start x, since no glyph moved the pen: with x = 12 the caller
  // gets 12.
  if (out_advance != nullptr) *out_advance = x;
  return kPruliNotSupported;
}
