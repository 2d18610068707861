// Bitmap-font (atlas) text: glyph rectangles of the font's texture atlas
// drawn as textures.
#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "graphics/graphics_text.h"
#include "log/log.h"
#include "text/glyph_renderer.h"
#include "text/text_utils.h"

extern "C" void graphics_atlas_function(void) {}

using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

// The last characters an atlas was found to lack, so that a text drawn
// every frame says each once: a small ring, newest last.
struct Miss {
  // Holds the atlas's block pointer, which is only compared and never followed.
  const void* atlas;
  uint32_t unicode;
};
constexpr int kMisses = 8;
Miss g_misses[kMisses];
int g_next_miss = 0;

// Returns true when the pair is not in the ring, and records it. Once eight other misses have
// followed, a pair has been overwritten and is reported again.
bool FirstMiss(const GfxTextureAtlas* atlas, uint32_t unicode) {
  const void* block = atlas->block;
  for (const Miss& m : g_misses) {
    if (m.atlas == block && m.unicode == unicode) return false;
  }
  g_misses[g_next_miss] = Miss{block, unicode};
  g_next_miss = (g_next_miss + 1) % kMisses;
  return true;
}

}  // namespace

// Uploads the atlas as a temporary texture, draws one rectangle per shape, then the underline. The
// pen runs relative to x; out_advance receives x plus the final pen, or plain x when there is no
// engine or drawing is off.
int draw_graphics_atlas_text(void* graphics, gfxfont* font, lineruniterator* it, float x, float y,
                             uint32_t style, float letter_spacing, float line_offset,
                             float* out_advance, float opacity, float brightness,
                             const GfxBrush* brush, const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || font == nullptr || it == nullptr || out_advance == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_advance = x;
  gfxengine* engine = Engine(g);
  if (engine == nullptr || !graphics_detail::Drawing(g)) return 0;
  const GfxTextureAtlas* atlas = font->getAtlas();
  GfxTextureData image{};
  int count = 0;
  const uint32_t* codes = nullptr;
  const GfxTextureAtlasRect* rects = nullptr;
  int32_t* glyph_index = nullptr;
  if (atlas == nullptr ||
      gfxGetAtlasData(atlas, &image, &count, &codes, &rects, &glyph_index) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  Graphics::Asset texture{};
  GfxTextureFormat format{image.colorFormat, image.alphaFormat, image.encoding};
  if (engine->createTexture(image.width, image.height, image.rowBytes, GfxTextureTypePixels, format,
                            image.pixels, 0, 0, 0, &texture) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  bool rtl = (style & (1u << 2)) != 0;
  float direction = rtl ? -1.0f : 1.0f;
  float scale = font->getFontScale();
  float pen = 0;
  int result = 0;
  engine->save();
  // Moves the origin to the start of the baseline, so glyphs and underline use coordinates
  // relative to it. The restore at the end undoes this.
  engine->translate(x, y + line_offset, 0);
  {
    // The inner scope finishes the glyph element before the underline is drawn.
    GfxScopedDraw element(engine);
    if (element.begin(Graphics::Properties{opacity, brightness}, brush, stroke, nullptr,
                      paint_order) != 0) {
      // The loop still runs after this failure: nothing is drawn, but the pen moves on and the
      // advance comes out complete.
      result = PRULI_REPORT(kPruliInvalid);
    }
    while (const textshape* s = lineruniterator_get_next_shape(it)) {
      // Hidden characters add letter spacing but neither their own advance nor a glyph.
      if (is_hidden_unicode(s->unicode)) {
        pen += direction * letter_spacing;
        continue;
      }
      GfxTextureAtlasRect rect{};
      // A glyph the atlas keeps by its glyph id is the glyph of a sequence
      // of characters (a skin tone, a joined emoji, a flag): its first
      // character alone would name another glyph.
      int found = gfxGetAtlasRect(atlas, kGfxGlyphIdCode | s->glyph_index, &rect);
      // Each fallback runs only on "not found"; another error skips them all and ends the loop
      // below.
      if (found == kPruliNotFound) found = gfxGetAtlasRect(atlas, s->unicode, &rect);
      if (found == kPruliNotFound)
        found = gfxGetAtlasRectByGlyphIndex(atlas, s->glyph_index, &rect);
      if (found == kPruliNotFound) {
        if (FirstMiss(atlas, s->unicode)) {
          glueLogPrint(__FILE__, __LINE__, 2, nullptr, "Atlas Unicode %x GID %d not found",
                       static_cast<unsigned>(s->unicode), static_cast<int>(s->glyph_index));
        }
        // The entry for code 0 serves as the replacement glyph.
        found = gfxGetAtlasRect(atlas, 0, &rect);
      }
      if (found != 0) break;
      // Right-to-left text steps before drawing, because the glyph lies left of the pen. With
      // advance 10 and spacing 1, two glyphs start at -10 and -21; left to right they start at 0
      // and 11.
      if (rtl) pen -= s->x_advance;
      float left = pen + static_cast<float>(rect.bearingX) * scale;
      // Negative because y grows downwards and the bearing is measured up from the baseline:
      // bearing 20 at scale 0.5 puts the top at -10. The source rectangle stays in unscaled atlas
      // pixels.
      float top = -static_cast<float>(rect.bearingY) * scale;
      Graphics::TextureInfo info{GfxRect{left, top, left + static_cast<float>(rect.width) * scale,
                                         top + static_cast<float>(rect.height) * scale},
                                 rect.x,
                                 rect.y,
                                 rect.x + rect.width,
                                 rect.y + rect.height,
                                 texture};
      if (result == 0 && !element.skip() && engine->drawTexture(info) != 0)
        result = PRULI_REPORT(kPruliInvalid);
      if (!rtl) pen += s->x_advance;
      pen += direction * letter_spacing;
    }
    // The element is ended even after a failed draw, and the first error is the one kept.
    if (element.end() != 0 && result == 0) result = PRULI_REPORT(kPruliInvalid);
  }
  *out_advance = x + pen;
  if (result == 0) {
    // The pen is negative for right-to-left text, so the width passed here carries a sign.
    result = graphics_detail::DrawUnderline(g, pen, letter_spacing, style, opacity, brightness,
                                            brush, stroke, paint_order);
  }
  engine->restore();
  // Every path after the upload arrives here, so the texture never outlives the call.
  engine->deleteAsset(texture);
  return result;
}
