#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>
#include <vector>

#include "include/core/SkTypeface.h"

// The FreeType faces of a typeface: one for metrics and glyph lookups,
// guarded by `mutex`, and one owned by the cairo font face that draws the
// outlines.
struct SkTypeface::Face {
  FT_Face metrics = nullptr;
  cairo_font_face_t* cairo = nullptr;
  std::mutex mutex;
};

// A glyph of a colour bitmap face (emoji) as premultiplied BGRA pixels, the
// pixel rows of its strike scaled to the font size: its box is `left`,
// `top` (from the origin, y down) and the pixels' size times `scale`.
struct SkColorGlyph {
  int width = 0, height = 0;
  float left = 0, top = 0, scale = 1;
  std::vector<uint32_t> pixels;
};
// False when the typeface is no colour bitmap face or has no such glyph.
bool SkLoadColorGlyph(SkTypeface* typeface, float size, uint16_t glyph, SkColorGlyph* out);
