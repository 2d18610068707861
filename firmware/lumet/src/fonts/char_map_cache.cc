// The process's character-map cache and the font's lookup through it.
#include "lumet/cmap_cache.h"
#include "lumet/font.h"

#include "large_bss.h"

namespace lumet {

namespace CMapCacheProvider {
CMapCache& get() {
  // Zeroed PSRAM on the MCU, constructed on the first call.
  static CMapCache cache LUMET_LARGE_BSS;
  return cache;
}
}  // namespace CMapCacheProvider

SkGlyphID SkFont::mapChar(uint32_t character) const {
  if (typeface_ == nullptr || !typeface_->isValid()) return 0;
  CMapCache& cache = CMapCacheProvider::get();
  if (const CMapCache::Record* r = cache.lookup({typeface_->id(), character}))
    return static_cast<SkGlyphID>(r->glyph);
  FT_Face face = FreeTypeState::Instance().activateFont(*this);
  if (face == nullptr) return 0;
  SkGlyphID glyph = static_cast<SkGlyphID>(FT_Get_Char_Index(face, character));
  cache.addEntry({typeface_->id(), character}, glyph);
  return glyph;
}

}  // namespace lumet
