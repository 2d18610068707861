// The global glyph cache and glyph advances.
#include "lumet/glyph_cache.h"

#include "large_bss.h"

#include <new>

#include <ft2build.h>
#include FT_OUTLINE_H

namespace lumet {

namespace {

// Static storage; built by ConstructGlobalGlyphCache (or on first use).
alignas(GlobalGlyphCache) LUMET_LARGE_BSS unsigned char gCacheStorage[sizeof(GlobalGlyphCache)];
GlobalGlyphCache* gCache = nullptr;

// The largest mask rendered for the cache: larger glyphs are measured only.
constexpr size_t kLargestMask = 9000;
LUMET_LARGE_BSS uint8_t gMask[kLargestMask];

// Where FreeType's span rasteriser writes a glyph's coverage: straight into
// the cache record's pixels, top row first; `top` and `left` are the mask's
// top row and left column in pixels (y up).
struct SpanTarget {
  uint8_t* pixels;
  int width, rows, top, left;
  bool aliased;  // coverage becomes all or nothing
};

void RasterSpan(int y, int count, const FT_Span* spans, void* user) {
  auto* t = static_cast<SpanTarget*>(user);
  int row = t->top - y - 1;
  if (row < 0 || row >= t->rows) return;
  uint8_t* line = t->pixels + static_cast<size_t>(row) * static_cast<size_t>(t->width);
  for (int i = 0; i < count; ++i) {
    int x0 = spans[i].x - t->left, x1 = x0 + spans[i].len;
    if (x0 < 0) x0 = 0;
    if (x1 > t->width) x1 = t->width;
    uint8_t coverage = spans[i].coverage;
    if (t->aliased) coverage = coverage >= 128 ? 255 : 0;
    for (int x = x0; x < x1; ++x) line[x] = coverage;
  }
}

}  // namespace

void ConstructGlobalGlyphCache() {
  if (gCache == nullptr) gCache = new (gCacheStorage) GlobalGlyphCache();
  gCache->reset();
}

void ClearGlobalGlyphCache() {
  if (gCache == nullptr) {
    ConstructGlobalGlyphCache();
    return;
  }
  gCache->reset();
}

GlobalGlyphCache& GlyphCacheProvider::get() {
  if (gCache == nullptr) ConstructGlobalGlyphCache();
  return *gCache;
}

template <>
bool GlobalGlyphCache::getGlyphInfo(const SkFont& font, const SkPaint& paint, SkGlyphID glyph,
                                    bool subpixel, SkGlyphInfo* info, CacheOptions options) {
  if (info == nullptr || font.typeface() == nullptr || !font.typeface()->isValid()) return false;
  GlyphKey key = GlyphKey::Make(glyph, font, paint, kFontCacheBitmap);
  // Both advances are kept; the caller's positioning picks one.
  auto pick = [&] {
    if (subpixel) info->advance = info->linearAdvance;
    return true;
  };
  if (find(key, info, options)) return pick();

  FT_Face face = FreeTypeState::Instance().activateFont(font);
  if (face == nullptr) return false;
  if (FT_Load_Glyph(face, glyph, FreeTypeState::loadFlags(font)) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  SkGlyphInfo out{};
  out.advance = static_cast<float>((slot->advance.x + 32) / 64);
  out.linearAdvance =
      FT_IS_SCALABLE(face) ? FreeTypeState::Instance().linearAdvance(face) : out.advance;
  size_t size = 0;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // The mask covers the outline's box in whole pixels; the rasteriser's
    // spans are written into the record, with no bitmap in between.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    FT_Pos x0 = box.xMin & ~63, y0 = box.yMin & ~63, x1 = (box.xMax + 63) & ~63,
           y1 = (box.yMax + 63) & ~63;
    long width = (x1 - x0) >> 6, rows = (y1 - y0) >> 6;
    if (width > 0 && rows > 0 && width <= 0xFFFF && rows <= 0xFFFF &&
        static_cast<size_t>(width) * static_cast<size_t>(rows) <= kLargestMask) {
      size = static_cast<size_t>(width) * static_cast<size_t>(rows);
      out.left = static_cast<int16_t>(x0 >> 6);
      out.top = static_cast<int16_t>(y1 >> 6);
      out.width = static_cast<uint16_t>(width);
      out.height = static_cast<uint16_t>(rows);
    }
    uint8_t* data = putRecord(key, out, size, 1, options);
    if (data == nullptr) {
      *info = out;
      info->image = nullptr;
      return pick();
    }
    if (size > 0) {
      memset(data, 0, size);
      SpanTarget target{data, out.width, out.height, out.top, out.left, !key.antiAliased()};
      FT_Raster_Params params{};
      params.source = &slot->outline;
      params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
      params.gray_spans = RasterSpan;
      params.user = &target;
      params.clip_box = {x0 >> 6, y0 >> 6, x1 >> 6, y1 >> 6};
      // A failed render leaves the record's pixels clear: the glyph keeps
      // its metrics and draws nothing.
      if (FT_Outline_Render(FreeTypeState::Instance().library(), &slot->outline, &params) != 0) {
        LogError("FreeType failed to raster glyph");
      }
    }
    if (find(key, info, options)) return pick();
    *info = out;
    info->image = nullptr;
    return pick();
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, key.antiAliased() ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
    return false;
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  size = static_cast<size_t>(bitmap.width) * bitmap.rows;
  bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY,
       mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if (size <= kLargestMask && bitmap.width <= 0xFFFF && bitmap.rows <= 0xFFFF && (gray || mono)) {
    // A negative pitch keeps the rows bottom first.
    const unsigned char* top = bitmap.pitch >= 0 || bitmap.rows == 0
                                   ? bitmap.buffer
                                   : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1) *
                                                         -static_cast<ptrdiff_t>(bitmap.pitch);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      const unsigned char* row = top + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      for (unsigned x = 0; x < bitmap.width; ++x) {
        gMask[y * bitmap.width + x] = gray                                        ? row[x]
                                      : ((row[x >> 3] >> (7 - (x & 7))) & 1) != 0 ? 255
                                                                                  : 0;
      }
    }
    out.left = static_cast<int16_t>(slot->bitmap_left);
    out.top = static_cast<int16_t>(slot->bitmap_top);
    out.width = static_cast<uint16_t>(bitmap.width);
    out.height = static_cast<uint16_t>(bitmap.rows);
  } else {
    size = 0;  // measured, not kept as a mask
  }
  if (uint8_t* data = putRecord(key, out, size, 1, options)) {
    if (size > 0) memcpy(data, gMask, size);
    if (find(key, info, options)) return pick();
  }
  *info = out;
  info->image = nullptr;
  return pick();
}

void AsyncPinningUnsupported() {
  AssertFailed(
      "Crash: LUMET_SUPPORT_ASYNC_RENDERING is required to pin cache entries for async rendering");
}

float SkFontPriv::GetGlyphAdvance(const SkFont& font, SkGlyphID glyph) {
  SkGlyphInfo info;
  SkPaint paint;
  paint.flags = 1;
  if (GlyphCacheProvider::get().getGlyphInfo(font, paint, glyph, font.isSubpixel(), &info))
    return info.advance;
  float advance = 0;
  return FreeTypeState::Instance().getAdvance(font, glyph, &advance) ? advance : 0;
}

}  // namespace lumet
