// The per-element draw state that every engine shares: brushes in the
// engine's form, the paint layers of an element and its glyph batch.
#include "gl/gfx_draw_util.h"

#include <math.h>

#include "gl/gfx_engine.h"
#include "log/log.h"

namespace Graphics {

// Turns byte channels into floats by dividing by 255, so 128 becomes about 0.502. A null brush or
// an unknown type gives an all-zero brush of type 0.
Brush Brush::Make(const GfxBrush* brush) {
  Brush out{};
  if (brush == nullptr) return out;
  auto channels = [](float* to, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    to[0] = r / 255.0f;
    to[1] = g / 255.0f;
    to[2] = b / 255.0f;
    to[3] = a / 255.0f;
  };
  switch (brush->type) {
    case kGfxBrushSolid:
      out.type = kGfxBrushSolid;
      channels(out.color0, brush->solid.r, brush->solid.g, brush->solid.b, brush->solid.a);
      break;
    case kGfxBrushLinearGradient:
    case kGfxBrushRadialGradient: {
      const GfxBrushGradient& g = brush->gradient;
      out.type = brush->type;
      out.start[0] = g.x0;
      out.start[1] = g.y0;
      out.end[0] = g.x1;
      out.end[1] = g.y1;
      channels(out.color0, g.r0, g.g0, g.b0, g.a0);
      channels(out.color1, g.r1, g.g1, g.b1, g.a1);
      break;
    }
    default:
      break;
  }
  return out;
}

// Works out the passes without touching any element, hence static. Passes that would draw nothing
// are left out, and those that remain are packed to the front.
void DrawUtil::getPaintLayers(float opacity, const GfxBrush* brush, const GfxStroke* stroke, int paintOrder,
                              GfxPaintLayer* layers) {
  if (layers == nullptr) return;
  *layers = GfxPaintLayer{kPassNone, kPassNone};
  // Written as a negation so that a NaN opacity also draws nothing.
  if (!(opacity > 0)) return;
  bool stroked = gfxIsStrokeDrawable(stroke) != 0;
  bool filled = gfxIsBrushDrawable(brush) != 0;
  if (paintOrder == GfxPaintOrderStrokeFirst) {
    layers->first = stroked ? kPassStroke : kPassNone;
    layers->second = filled ? kPassFill : kPassNone;
  } else {
    layers->first = filled ? kPassFill : kPassNone;
    layers->second = stroked ? kPassStroke : kPassNone;
  }
  // enter() looks only at the first pass and callers stop at the first 0, so a gap must not come
  // first. A stroke without a fill turns from (0, 2) into (2, 0).
  if (layers->first == kPassNone) {
    layers->first = layers->second;
    layers->second = kPassNone;
  }
}

bool DrawUtil::enter(const GfxRect& rect, const Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
                     gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder) {
  if (inElement_) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  GfxPaintLayer layers;
  getPaintLayers(properties.opacity, brush, stroke, paintOrder, &layers);
  // Nothing has been stored yet, so no element is open after false, and a following first() would
  // report an error.
  if (layers.first == kPassNone) return false;
  opacity_ = properties.opacity;
  brightness_ = properties.brightness;
  rect_ = rect;
  warper_ = warper;
  glyphMode_ = glyphMode;
  font_ = font;
  fill_ = gfxIsBrushDrawable(brush) ? Brush::Make(brush) : Brush{};
  if (gfxIsStrokeDrawable(stroke)) {
    strokeKind_ = stroke->kind == 1;
    roundCap_ = stroke->cap == 1;
    strokeWidth_ = stroke->width;
    strokeBrush_ = Brush::Make(&stroke->brush);
  } else {
    // Cleared so that the stroke of an earlier element does not carry over.
    strokeKind_ = false;
    roundCap_ = false;
    strokeWidth_ = 0;
    strokeBrush_ = Brush{};
  }
  passes_[0] = layers.first;
  passes_[1] = layers.second;
  cursor_ = 0;
  inElement_ = true;
  return true;
}

// The brush handed out points into this object and changes with the next enter(). When the answer
// is 0, *brush is left as it was.
int DrawUtil::pass(int index, const Brush** brush) {
  if (index > 1 || passes_[index] == kPassNone) return kPassNone;
  if (brush != nullptr) *brush = passes_[index] == kPassFill ? &fill_ : &strokeBrush_;
  return passes_[index];
}

// Rewinds the cursor, so the passes can be walked again within one element.
int DrawUtil::first(const Brush** brush) {
  if (!inElement_) {
    PRULI_REPORT(kPruliInvalid);
    return kPassNone;
  }
  cursor_ = 0;
  return pass(0, brush);
}

int DrawUtil::next(const Brush** brush) {
  if (!inElement_) {
    PRULI_REPORT(kPruliInvalid);
    return kPassNone;
  }
  // With fill and stroke the walk gives 1, 2, then 0. Further calls keep giving 0, because pass()
  // refuses indexes above 1.
  return pass(++cursor_, brush);
}

void DrawUtil::exit() {
  if (!inElement_) return;
  // Called while the element still counts as open, so the engine's hook can read its font, brushes
  // and passes before they are cleared.
  if (engine_ != nullptr) engine_->onDrawElementCompleted();
  inElement_ = false;
  font_ = nullptr;
  warper_ = nullptr;
  glyphMode_ = 3;
  passes_[0] = passes_[1] = kPassNone;
}

}  // namespace Graphics
