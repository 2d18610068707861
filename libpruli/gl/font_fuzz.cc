// Font bytes from outside: an engine font made from them is measured, mapped
// and outlined, and a typeface of the Skia stand-in is made and cloned.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_fonts_skia.h"
#include "include/core/SkFontArguments.h"
#include "include/ports/SkFontMgr_empty.h"

namespace {
void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  std::vector<uint8_t> bytes(data, data + size);
  GfxClientApi client{Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr};
  void* memory = std::malloc(sizeof(GfxFontManagerSkia));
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
      if (font->getAxisValues(axis, &d, &lo, &hi) == 0) font->setAxisValue(axis, hi + 1);
    }
    for (uint32_t code : {0x20u, uint32_t{'A'}, 0x4E2Du, 0x1F600u}) {
      int glyph = font->mapChar(code);
      GfxGlyphMetrics gm;
      if (glyph > 0) font->getGlyphMetrics(static_cast<uint32_t>(glyph), &gm);
      SkPath path;
      font->activateFont().getPath(static_cast<SkGlyphID>(glyph > 0 ? glyph : 0), &path);
    }
  }
  fonts->~GfxFontManagerSkia();
  std::free(memory);

  sk_sp<SkTypeface> face = SkFontMgr_New_Custom_Empty()->makeFromData(SkData::MakeWithoutCopy(bytes.data(), size), 0);
  if (face) {
    const SkFontArguments::VariationPosition::Coordinate coords[] = {{SkSetFourByteTag('w', 'g', 'h', 't'), 1000}};
    sk_sp<SkTypeface> clone = face->makeClone(SkFontArguments().setVariationDesignPosition({coords, 1}));
    SkFontParameters::Variation::Axis axes[4];
    face->getVariationDesignParameters(axes, 4);
  }
  return 0;
}
