#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <mutex>

#include "include/core/SkTypeface.h"

// The FreeType faces of a typeface: one for metrics and glyph lookups,
// guarded by `mutex`, and one owned by the cairo font face that draws the
// outlines.
struct SkTypeface::Face {
  FT_Face metrics = nullptr;
  cairo_font_face_t* cairo = nullptr;
  std::mutex mutex;
};
