// Arbitrary UTF-8 through font matching (the host's matcher), bidi,
// HarfBuzz shaping and line breaking.
//
// Input: one byte choosing the box (width 8 + 2 x byte, rows 1 + byte % 4,
// ellipsis on odd bytes), then the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "gl/gfx.h"
#include "glue/glue.h"
#include "text/glyph_collect.h"
#include "text/text.h"
#include "text/textlayout.h"

namespace {

// Built once and shared by all inputs, so the cost of creating fonts and the shaper is paid a
// single time. State left in the context carries over to the next input.
struct FuzzEngine {
  gluecontext* ctx;
  FuzzEngine() : ctx(glueCreate(nullptr)) {
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    glueSetFontManager(ctx, glueCreateFonts(ctx, nullptr, nullptr));
    glueSetShaperContext(ctx, create_text_shaper(ctx));
    glueSetTextBlob(ctx, textblob_create(ctx, 0));
    glueSetGlyphCollect(ctx, glyph_collect_new());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The box byte has to exist before data[0] is read.
  if (size < 1 || size > 512) return 0;
  static FuzzEngine engine;
  gluecontext* ctx = engine.ctx;
  uint8_t box = data[0];
  // Passed on through c_str(), so the layout sees the text only up to its first zero byte.
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  textlayoutspec spec;
  // A box byte of 21 gives width 50, two rows and, being odd, an ellipsis.
  if (set_text_layout_specification(&spec, text.c_str(), kSpecUnsetInt, nullptr, 18, NAN, NAN,
                                    kSpecUnsetShort, kDefaultStyleLow, kDefaultStyleHigh,
                                    kSpecUnsetShort, (box & 1) ? kOverflowEllipsis : kOverflowClip,
                                    8 + 2 * box, kSpecUnsetInt, kSpecUnsetShort, kSpecUnsetShort,
                                    static_cast<int16_t>(1 + box % 4), 0) != 0)
    return 0;
  textspan span{};
  textlayout layout;
  textlayout_init(&layout, 1);
  if (textlayout_layout_text(ctx, &layout, &spec, 1, &span) == 0) {
    int lines = 0;
    textlayout_get_info(&layout, nullptr, nullptr, nullptr, nullptr, &lines);
    for (int i = 0; i < lines; ++i) {
      lineruniterator it;
      // After a successful layout each reported line must yield an iterator; a refusal counts as a
      // finding.
      if (textlayout_init_lineruniterator(&layout, i, &it) != 0) __builtin_trap();
      while (lineruniterator_get_next_run(&it))
        while (lineruniterator_get_next_displayable_shape(&it) != nullptr) {
        }
    }
  }
  // Runs after a failed layout too, and the draw error is cleared so that the next input starts
  // without it.
  textlayout_reset(ctx, &layout);
  glueSetDrawError(ctx, 0);
  return 0;
}
