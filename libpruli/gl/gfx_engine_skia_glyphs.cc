// The Skia engine's glyph runs: glyphs of an element gather in a batch of
// 64 and are drawn as one text blob per paint pass, straight (positions or
// transforms) or bent onto a circle by the element's warper.
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/sk_circular_text.h"
#include "include/core/SkTextBlob.h"
#include "log/log.h"

extern "C" void gfx_engine_skia_glyphs_function(void) {}

namespace {
enum GlyphMode { kModeTransforms = 0, kModePositions = 1, kModeCircular = 2, kModeNone = 3 };
}  // namespace

int GfxEngineSkia::drawGlyph(float x, float y, uint16_t glyph) {
  if (state_ != kRendering || getCanvas() == nullptr || !draw_.inElement() ||
      draw_.glyphMode() == kModeTransforms) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (draw_.batchFull()) flushText();
  // A batch that could not be drawn is dropped rather than overrun.
  if (draw_.batchFull()) draw_.clearGlyphs();
  draw_.addGlyph(glyph, x, y, 0, 0);
  return 0;
}

int GfxEngineSkia::drawGlyph(float scaledCos, float scaledSin, float x, float y, uint16_t glyph) {
  if (state_ != kRendering || getCanvas() == nullptr || !draw_.inElement() ||
      draw_.glyphMode() != kModeTransforms) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (draw_.batchFull()) flushText();
  if (draw_.batchFull()) draw_.clearGlyphs();
  draw_.addGlyph(glyph, scaledCos, scaledSin, x, y);
  return 0;
}

int GfxEngineSkia::flushText() {
  gfxfont* base = draw_.font();
  int count = draw_.pendingGlyphs();
  if (base == nullptr || count == 0 || base->getId() != GfxIdSkia || base->isAtlas()) {
    return PRULI_REPORT(kPruliInvalid);
  }
  Graphics::SkiaRecordingCanvas* canvas = getCanvas();
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  const SkFont& font = static_cast<GfxFontSkia*>(base)->activateFont();
  int mode = draw_.glyphMode();
  SkTextBlobBuilder builder;
  const float* v = draw_.glyphValues();
  if (mode == kModeTransforms) {
    const auto& run = builder.allocRunRSXform(font, count);
    for (int i = 0; i < count; ++i) {
      run.glyphs[i] = draw_.glyphs()[i];
      run.xforms()[i] = SkRSXform::Make(v[i * 4], v[i * 4 + 1], v[i * 4 + 2], v[i * 4 + 3]);
    }
  } else {
    const auto& run = builder.allocRunPos(font, count);
    for (int i = 0; i < count; ++i) {
      run.glyphs[i] = draw_.glyphs()[i];
      run.points()[i] = SkPoint::Make(v[i * 4], v[i * 4 + 1]);
    }
  }
  sk_sp<SkTextBlob> blob = builder.make();
  if (!blob) return 0;  // the batch stays
  const Graphics::Brush* brush = nullptr;
  for (int pass = draw_.first(&brush); pass != Graphics::kPassNone; pass = draw_.next(&brush)) {
    SkPaint paint;
    if (applyLayerBrush(pass, draw_.rect(), *brush, &paint) != 0) return kPruliInvalid;
    if (mode == kModeCircular) {
      GfxGlyphWarper* warper = draw_.warper();
      if (warper == nullptr || warper->prepare() != 0) return PRULI_REPORT(kPruliInvalid);
      for (SkCanvas* target : {canvas->getCanvas(), canvas->getSecondaryCanvas()}) {
        SkCircularText::drawCircularText(target, blob.get(), paint, SkPoint::Make(0, 0), warper->getRadius(),
                                         warper->getStartAngle(), SkCircularText::kStart, 1, warper->getOffset());
      }
    } else {
      canvas->drawTextBlob(blob.get(), 0, 0, paint);
    }
  }
  draw_.clearGlyphs();
  return 0;
}

int GfxEngineSkia::onDrawElementCompleted() {
  if (state_ != kRendering || !draw_.inElement()) return PRULI_REPORT(kPruliInvalid);
  int result = draw_.font() != nullptr && draw_.pendingGlyphs() > 0 ? flushText() : 0;
  // Glyphs that could not be drawn do not outlive their element.
  draw_.clearGlyphs();
  return result;
}
