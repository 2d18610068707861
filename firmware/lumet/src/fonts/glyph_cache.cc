// The global glyph cache and glyph advances.
#include "lumet/glyph_cache.h"

#include <new>

namespace lumet {

namespace {

// Static storage; built by ConstructGlobalGlyphCache (or on first use).
alignas(GlobalGlyphCache) unsigned char gCacheStorage[sizeof(GlobalGlyphCache)];
GlobalGlyphCache* gCache = nullptr;

// The largest mask rendered for the cache: larger glyphs are measured only.
constexpr size_t kLargestMask = 9000;
uint8_t gMask[kLargestMask];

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
  FT_Int32 flags = font.hinting() == SkFont::kHintingNormal ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  SkGlyphInfo out{};
  out.advance = static_cast<float>((slot->advance.x + 32) / 64);
  out.linearAdvance = FT_IS_SCALABLE(face) ? slot->linearHoriAdvance / 65536.0f : out.advance;
  size_t size = 0;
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
  AssertFailed("Crash: LUMET_SUPPORT_ASYNC_RENDERING is required to pin cache entries for async rendering");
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
