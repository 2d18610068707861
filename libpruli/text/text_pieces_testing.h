#pragma once

// What the text code needs on an engine context, for tests: the font table
// (the engine's font manager), the shaper, a text blob and the glyph
// collector; put in and taken out again in the reverse order.

#include "gl/gfx.h"
#include "glue/glue.h"
#include "text/glyph_collect.h"
#include "text/text.h"

namespace text_testing {

inline void InstallTextPieces(gluecontext* ctx) {
  glueSetFontManager(ctx, glueCreateFonts(ctx, nullptr, nullptr));
  glueSetShaperContext(ctx, create_text_shaper(ctx));
  glueSetTextBlob(ctx, textblob_create(ctx, 0));
  glueSetGlyphCollect(ctx, glyph_collect_new());
}

inline void RemoveTextPieces(gluecontext* ctx) {
  glyph_collect_delete(glueGetGlyphCollect(ctx));
  glueSetGlyphCollect(ctx, nullptr);
  textblob_delete(ctx, glueGetTextBlob(ctx));
  glueSetTextBlob(ctx, nullptr);
  delete_text_shaper(glueGetShaperContext(ctx));
  glueSetShaperContext(ctx, nullptr);
  gfxDeleteFonts(glueGetFontManager(ctx));
  glueSetFontManager(ctx, nullptr);
}

}  // namespace text_testing
