// Texture-atlas blocks from outside: every lookup checks the block's tables
// against its size before it reads them, and a bitmap font over the block
// answers only from inside it.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gfx.h"
#include "gl/gfx_fonts_skia.h"
#include "text/glyph_renderer.h"

namespace {

void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }

// Reads every byte of a sub-image, so that a range outside the block shows.
unsigned Touch(const GfxTextureData& t) {
  unsigned sum = 0;
  if (t.pixels == nullptr || t.width <= 0 || t.height <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(t.pixels);
  int bytes;
  switch (t.colorFormat) {
    case GfxColorFormatA8:
      bytes = 1;
      break;
    case GfxColorFormatRGB565:
    case GfxColorFormatBGR565:
    case GfxColorFormatRGBA4444:
    case GfxColorFormatARGB4444:
      bytes = 2;
      break;
    case GfxColorFormatRGB888:
      bytes = 3;
      break;
    default:
      bytes = 4;
      break;
  }
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width * bytes; ++x) sum += p[static_cast<size_t>(y) * t.rowBytes + x];
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  // An exact copy, so that reads past the block's end are caught.
  std::vector<uint8_t> block(data, data + size);
  GfxTextureAtlas atlas{block.data(), static_cast<uint32_t>(size)};
  GfxTextureData all;
  int count = 0;
  const uint32_t* codes = nullptr;
  const GfxTextureAtlasRect* rects = nullptr;
  int32_t* index = nullptr;
  volatile unsigned sink = 0;
  if (gfxGetAtlasData(&atlas, &all, &count, &codes, &rects, &index) == 0) {
    sink = sink + Touch(all);
    for (int i = 0; i < count && i < 64; ++i) {
      GfxTextureAtlasRect rect;
      // A block from outside may list codes out of order or twice: a
      // listed code need not be found, only looked up safely.
      gfxGetAtlasRect(&atlas, codes[i], &rect);
      GfxTextureData sub;
      if (gfxGetAtlasTexture(&atlas, codes[i], &sub) == 0) sink = sink + Touch(sub);
      if (index != nullptr) gfxGetAtlasRectByGlyphIndex(&atlas, static_cast<uint32_t>(index[i * 2]), &rect);
    }
  }
  GfxTextureAtlasRect rect;
  gfxGetAtlasRect(&atlas, 'A', &rect);
  gfxGetAtlasRectByGlyphIndex(&atlas, 3, &rect);

  GfxClientApi client{Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr};
  void* memory = std::malloc(sizeof(GfxFontManagerSkia));
  auto* fonts = new (memory) GfxFontManagerSkia(client, nullptr, nullptr);
  gfxfont* font = fonts->getFont(fonts->loadAtlas(1, 0, block.data(), size));
  if (font != nullptr) {
    font->setFontSize(16);
    GfxGlyphMetrics m;
    for (uint32_t code : {0u, uint32_t{'A'}, uint32_t{'a'}, 0xFFFFFFFFu}) {
      font->getGlyphMetrics(code, &m);
      font->mapChar(code);
    }
    int glyph = 0;
    fonts->getFontWithUnicode('A', &glyph);
  }
  fonts->~GfxFontManagerSkia();
  std::free(memory);
  return 0;
}
