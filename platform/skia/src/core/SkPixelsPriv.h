#pragma once

// Pixel formats of the stand-in: every supported layout converts through
// premultiplied float RGBA (between the 8888 layouts pixmaps convert on
// bytes, with the same results). The rasterizer draws into cairo image surfaces,
// whose ARGB32 layout is BGRA 8888 premultiplied on little-endian machines.

#include <cairo.h>

#include "include/core/SkImageInfo.h"
#include "include/core/SkPixmap.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "cairo ARGB32 is taken as BGRA bytes");

namespace skstub {

struct PremulColor {
  float r, g, b, a;
};

bool IsSupported(SkColorType ct);
PremulColor LoadPixel(SkColorType ct, SkAlphaType at, const uint8_t* p);
void StorePixel(SkColorType ct, SkAlphaType at, uint8_t* p, PremulColor c);

// The pixels of a cairo image surface (ARGB32 or A8) as a pixmap; an empty
// pixmap for other surfaces. Flush the surface before reading it and mark it
// dirty after writing.
SkPixmap CairoPixmap(cairo_surface_t* surface);
// A new cairo surface (A8 for alpha-only pixels, else ARGB32) holding a copy
// of the pixels; null when they cannot be converted.
cairo_surface_t* MakeCairoCopy(const SkPixmap& src);

}  // namespace skstub
