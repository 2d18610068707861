// Font bytes from outside: an engine font of each engine made from them is
// measured, mapped and outlined, and a typeface of the Skia stand-in is made
// and cloned.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_fonts_lumet.h"
#include "gl/gfx_fonts_skia.h"
#include "include/core/SkFontArguments.h"
#include "include/ports/SkFontMgr_empty.h"
#include "lumet/path.h"

namespace {
// Feeds the same input bytes to three font loaders in turn: the Skia font manager, the Lumet font
// manager and a bare Skia typeface. Each manager is built in malloc memory, used and destroyed
// before the next stage begins, while the byte copy lives until the end of the call. Input that a
// loader rejects gives no font, and that stage is then skipped.
void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once and kept for the life of the process; clearing it on each input keeps captured log
  // text from piling up over many runs.
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  std::vector<uint8_t> bytes(data, data + size);
  GfxClientApi client{Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr};
  void* memory = std::malloc(sizeof(GfxFontManagerSkia));
  // Placement new into malloc memory has to be undone by the explicit destructor call and
  // std::free below; delete would not match it.
  auto* fonts = new (memory) GfxFontManagerSkia(client, nullptr, nullptr);
  auto* font = static_cast<GfxFontSkia*>(fonts->getFont(fonts->loadFont(1, 0, bytes.data(), bytes.size(), 0)));
  if (font != nullptr) {
    font->setFontSize(24);
    GfxFontMetrics fm;
    font->getFontMetrics(&fm);
    int weight = 0;
    font->getOS2TableInfo(&weight);
    for (int axis : {GfxFontAxisWeight, GfxFontAxisWidth, GfxFontAxisRoundness}) {
      float d, lo, hi;
      // Asks for one more than the reported maximum, so that a value outside the axis is tried: an
      // axis ending at 900 is set to 901.
      if (font->getAxisValues(axis, &d, &lo, &hi) == 0) font->setAxisValue(axis, hi + 1);
    }
    // A space, a Latin letter, a Chinese character and an emoji; the last code does not fit in 16
    // bits.
    for (uint32_t code : {0x20u, uint32_t{'A'}, 0x4E2Du, 0x1F600u}) {
      int glyph = font->mapChar(code);
      GfxGlyphMetrics gm;
      if (glyph > 0) font->getGlyphMetrics(static_cast<uint32_t>(glyph), &gm);
      SkPath path;
      // An unmapped character still gets an outline request, for glyph 0, while its metrics are
      // skipped above. The Lumet loop asks for both with glyph 0.
      font->activateFont().getPath(static_cast<SkGlyphID>(glyph > 0 ? glyph : 0), &path);
    }
  }
  fonts->~GfxFontManagerSkia();
  std::free(memory);

  // The same bytes as a font of the embedded renderer's engine.
  memory = std::malloc(sizeof(GfxFontManagerLumet));
  auto* lumetFonts = new (memory) GfxFontManagerLumet(client, nullptr, nullptr);
  auto* lumetFont =
      static_cast<GfxFontLumet*>(lumetFonts->getFont(lumetFonts->loadFont(1, 0, bytes.data(), bytes.size(), 0)));
  if (lumetFont != nullptr) {
    lumetFont->setFontSize(24);
    float d, lo, hi;
    if (lumetFont->getAxisValues(GfxFontAxisWeight, &d, &lo, &hi) == 0) lumetFont->setAxisValue(1, hi + 1);
    for (uint32_t code : {0x20u, uint32_t{'A'}, 0x4E2Du, 0x1F600u}) {
      int glyph = lumetFont->mapChar(code);
      GfxGlyphMetrics gm;
      lumetFont->getGlyphMetrics(static_cast<uint32_t>(glyph > 0 ? glyph : 0), &gm);
      lumet::SkPoint points[64];
      uint8_t verbs[64];
      // The path works in the two arrays above and has room for 64 verbs and 64 points, so a more
      // complex outline meets that limit.
      lumet::SkPath path(verbs, 64, points, 64);
      float advance = 0;
      lumet::SkFontPriv::GetGlyphAsPath(lumetFont->activateFont(), static_cast<lumet::SkGlyphID>(glyph > 0 ? glyph : 0),
                                        64, 64, &path, &advance);
    }
  }
  lumetFonts->~GfxFontManagerLumet();
  std::free(memory);

  // The data object only borrows the bytes. The vector is declared first and thus destroyed after
  // the typeface and its clone.
  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromData(SkData::MakeWithoutCopy(bytes.data(), size), 0);
  if (face) {
    // One coordinate, weight 1000, for the clone; the original face is still the one asked for its
    // axes afterwards.
    const SkFontArguments::VariationPosition::Coordinate coords[] = {{SkSetFourByteTag('w', 'g', 'h', 't'), 1000}};
    sk_sp<SkTypeface> clone = face->makeClone(SkFontArguments().setVariationDesignPosition({coords, 1}));
    SkFontParameters::Variation::Axis axes[4];
    face->getVariationDesignParameters(axes, 4);
  }
  return 0;
}
