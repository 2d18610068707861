// The Skia engine's shape operations: brushes become Skia paints, each draw
// call paints its fill and stroke passes onto the current canvas of the
// surface stack.
#include <math.h>

#include <utility>

#include "gl/gfx_draw_util.h"
#include "gl/gfx_engine_skia.h"
#include "gl/gfx_path.h"
#include "include/core/SkPathBuilder.h"
#include "include/core/SkRRect.h"
#include "include/effects/SkGradientShader.h"
#include "log/log.h"

namespace {

// Turns brushes into Skia paints and draws shapes with them. Each shape call passes a small
// drawing function to PaintPasses, which checks that a frame, a canvas and an element are open,
// then builds a new paint for each fill or stroke pass and runs the function with it. beginElement
// must therefore come before the shapes, and endElement after them. Gradient shaders come from a
// small per-thread store, looked up by their final colours and points. Arcs are drawn either as
// one wide stroked arc or as the outline of a band, and stored paths are decoded into a path the
// engine reuses.
uint8_t Channel(float value, float factor) {
  float v = value * factor * 255.0f;
  // Written as a negated test so that NaN also gives 0. Both clamps come before the cast, since
  // converting a float outside the range of uint8_t is undefined. The cast truncates: 0.5 gives
  // 127.5 and so 127.
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);
}

// Opacity scales only alpha and brightness only red, green and blue. The floats come in the order
// red, green, blue, alpha.
SkColor ColorOf(const float* c, float opacity, float brightness) {
  return SkColorSetARGB(Channel(c[3], opacity), Channel(c[0], brightness), Channel(c[1], brightness),
                        Channel(c[2], brightness));
}

// The gradient shaders made lately, by what makes them: a face's gradients
// are the same from one frame to the next, and a shader made each frame
// costs heap calls. Shaders do not change once made, so one serves every
// draw that asks for the same gradient; each thread keeps its own.
struct GradientKey {
  int type;  // 1 linear, 2 radial
  // These already include opacity and brightness, so each step of a fade is a gradient of its own.
  SkColor colors[2];
  // Canvas coordinates, not offsets in the rectangle: the same brush on a moved shape needs
  // another shader.
  float start[2], end[2];
  bool operator==(const GradientKey& o) const {
    return type == o.type && colors[0] == o.colors[0] && colors[1] == o.colors[1] && start[0] == o.start[0] &&
           start[1] == o.start[1] && end[0] == o.end[0] && end[1] == o.end[1];
  }
};
struct KeptGradients {
  static constexpr int kEntries = 32;
  struct Entry {
    GradientKey key{};
    sk_sp<SkShader> shader;
    // 0 marks an entry never filled; the clock is raised before it is stored, so filled entries
    // start at 1.
    uint64_t used = 0;
  };
  Entry entries[kEntries];
  uint64_t clock = 0;
};
KeptGradients& Gradients() {
  thread_local KeptGradients kept;
  return kept;
}
sk_sp<SkShader> KeptGradient(const GradientKey& key) {
  KeptGradients& kept = Gradients();
  for (KeptGradients::Entry& e : kept.entries) {
    if (e.shader != nullptr && e.key == key) {
      e.used = ++kept.clock;
      // The caller gets its own reference, so the shader survives in its paint even if this entry
      // is replaced.
      return e.shader;
    }
  }
  return nullptr;
}
// Replaces the least recently used entry.
void KeepGradient(const GradientKey& key, const sk_sp<SkShader>& shader) {
  // A shader that could not be made must not push out a usable one.
  if (shader == nullptr) return;
  KeptGradients& kept = Gradients();
  KeptGradients::Entry* oldest = &kept.entries[0];
  for (KeptGradients::Entry& e : kept.entries) {
    // Unfilled entries, at 0, go before any filled one, and the strict comparison takes the first
    // of them. With entries 0 and 1 used at 1 and 2, the next gradient lands in entry 2.
    if (e.used < oldest->used) oldest = &e;
  }
  oldest->key = key;
  oldest->shader = shader;
  oldest->used = ++kept.clock;
}

int ApplyBrush(const GfxRect& rect, float opacity, float brightness, const Graphics::Brush& brush, SkPaint* paint) {
  switch (brush.type) {
    case kGfxBrushNone:
      paint->setShader(nullptr);
      paint->setColor(SK_ColorTRANSPARENT);
      return 0;
    case kGfxBrushSolid:
      paint->setShader(nullptr);
      paint->setColor(ColorOf(brush.color0, opacity, brightness));
      return 0;
    case kGfxBrushLinearGradient:
    case kGfxBrushRadialGradient: {
      // The paint's own colour is left alone in this case. Callers pass a new SkPaint, whose
      // default is opaque, so the opacity comes from these colours alone.
      SkColor colors[2] = {ColorOf(brush.color0, opacity, brightness), ColorOf(brush.color1, opacity, brightness)};
      // Brush points are offsets from the rectangle's top left corner: (15, 15) in a rectangle at
      // (10, 10) becomes (25, 25).
      SkPoint start = SkPoint::Make(rect.x0 + brush.start[0], rect.y0 + brush.start[1]);
      SkPoint end = SkPoint::Make(rect.x0 + brush.end[0], rect.y0 + brush.end[1]);
      GradientKey key{brush.type == kGfxBrushLinearGradient ? 1 : 2,
                      {colors[0], colors[1]},
                      {start.fX, start.fY},
                      {end.fX, end.fY}};
      if (sk_sp<SkShader> kept = KeptGradient(key)) {
        paint->setShader(std::move(kept));
        return 0;
      }
      sk_sp<SkShader> shader;
      if (brush.type == kGfxBrushLinearGradient) {
        SkPoint points[2] = {start, end};
        shader = SkGradientShader::MakeLinear(points, colors, nullptr, 2, SkTileMode::kClamp);
      } else {
        // The second point only sets the distance: from (25, 25) to (31, 33) is 6 across and 8
        // down, a radius of 10.
        float radius = hypotf(end.fX - start.fX, end.fY - start.fY);
        shader = SkGradientShader::MakeRadial(start, radius, colors, nullptr, 2, SkTileMode::kClamp);
      }
      // Stored before the move below, which leaves `shader` empty.
      KeepGradient(key, shader);
      paint->setShader(std::move(shader));
      return 0;
    }
    default:
      // Not reported here, because ApplyLayerBrush reports the failure.
      return kPruliInvalid;
  }
}

int ApplyLayerBrush(const Graphics::DrawUtil& draw, int pass, const GfxRect& rect, const Graphics::Brush& brush,
                    SkPaint* paint) {
  paint->setAntiAlias(true);
  if (pass == Graphics::kPassStroke) {
    paint->setStyle(SkPaint::kStroke_Style);
    paint->setStrokeWidth(draw.strokeWidth());
    paint->setStrokeCap(draw.roundCap() ? SkPaint::kRound_Cap : SkPaint::kButt_Cap);
  } else if (pass == Graphics::kPassFill) {
    paint->setStyle(SkPaint::kFill_Style);
  } else {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (ApplyBrush(rect, draw.opacity(), draw.brightness(), brush, paint) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

SkRect ToSk(const GfxRect& r) { return SkRect::MakeLTRB(r.x0, r.y0, r.x1, r.y1); }

}  // namespace

// Gives the engine's other sources, such as the glyph runs, the same paint setup with the engine's
// own element state.
int GfxEngineSkia::applyLayerBrush(int pass, const GfxRect& rect, const Graphics::Brush& brush, SkPaint* paint) {
  return ApplyLayerBrush(draw_, pass, rect, brush, paint);
}

int GfxEngineSkia::beginElement(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
                                gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder, bool* skip) {
  if (state_ != kRendering) return PRULI_REPORT(kPruliInvalid);
  // Set before anything can fail, so a caller that looks only at the flag skips the element on an
  // error too.
  if (skip != nullptr) *skip = true;
  // An element is already open: enter reports it and keeps that element.
  if (draw_.inElement()) {
    draw_.enter(GfxRect{0, 0, 0, 0}, properties, brush, stroke, font, glyphMode, warper, paintOrder);
    return kPruliInvalid;
  }
  // The shape is not known yet, so the rectangle starts empty and PaintPasses fills it in. An
  // element with nothing to paint still returns 0; only `skip` tells.
  bool drawable = draw_.enter(GfxRect{0, 0, 0, 0}, properties, brush, stroke, font, glyphMode, warper, paintOrder);
  if (drawable && skip != nullptr) *skip = false;
  return 0;
}

int GfxEngineSkia::endElement() {
  draw_.exit();
  return 0;
}

// Paints every pass of the open element with `paintOne(canvas, paint)`.
template <typename Paint>
static int PaintPasses(GfxEngineSkia* engine, Graphics::DrawUtil& draw, const GfxRect& rect, Paint paintOne) {
  if (engine->getState() != GfxEngineSkia::kRendering) return PRULI_REPORT(kPruliInvalid);
  Graphics::SkiaRecordingCanvas* canvas = engine->getCanvas();
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!draw.inElement()) {
    draw.first(nullptr);  // reports the draw outside an element
    return kPruliInvalid;
  }
  draw.updateRect(rect);
  const Graphics::Brush* brush = nullptr;
  for (int pass = draw.first(&brush); pass != Graphics::kPassNone; pass = draw.next(&brush)) {
    SkPaint paint;
    // Passes painted before a failing one stay on the canvas.
    if (ApplyLayerBrush(draw, pass, rect, *brush, &paint) != 0) return kPruliInvalid;
    paintOne(canvas, paint, pass);
  }
  return 0;
}

int GfxEngineSkia::drawRect(const GfxRect& rect) {
  return PaintPasses(this, draw_, rect,
                     [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) { c->drawRect(ToSk(rect), p); });
}

int GfxEngineSkia::drawRoundRect(const GfxRect& rect, float rx, float ry) {
  return PaintPasses(this, draw_, rect, [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) {
    c->drawRRect(SkRRect::MakeRectXY(ToSk(rect), rx, ry), p);
  });
}

int GfxEngineSkia::drawOval(const GfxRect& rect) {
  return PaintPasses(this, draw_, rect,
                     [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) { c->drawOval(ToSk(rect), p); });
}

namespace {

// Adds an arc in pieces of at most 180 degrees.
void AddArc(SkPathBuilder& b, const SkRect& oval, float start, float sweep, bool moveTo) {
  // Skia's arcTo takes the sweep modulo 360, so a full turn in one piece would vanish. 270 degrees
  // become two pieces of 135, and 360 two of 180.
  int pieces = static_cast<int>(ceilf(fabsf(sweep) / 180.0f));
  // A sweep of 0 rounds to no pieces, which would divide by zero below.
  if (pieces < 1) pieces = 1;
  float step = sweep / static_cast<float>(pieces);
  // Only the first piece may start a contour; the others continue it.
  for (int i = 0; i < pieces; ++i) b.arcTo(oval, start + step * static_cast<float>(i), step, moveTo && i == 0);
}

// The band of the given thickness along the oval: a ring for a full turn,
// else the outer edge, the end cap, the inner edge back and the start cap.
SkPath BandPath(const GfxRect& r, float thickness, float start, float sweep, bool roundCap) {
  SkPathBuilder b;
  SkRect outer = SkRect::MakeLTRB(r.x0, r.y0, r.x1, r.y1);
  SkRect inner = SkRect::MakeLTRB(r.x0 + thickness, r.y0 + thickness, r.x1 - thickness, r.y1 - thickness);
  // A turn of 360 or more in either direction has no ends, so start and caps are ignored. The
  // inner oval runs backwards: with the winding fill the two directions cancel and leave the hole.
  if (fabsf(sweep) >= 360.0f - 1e-5f) {
    AddArc(b, outer, 0, 360, true);
    b.close();
    AddArc(b, inner, 0, -360, true);
    b.close();
    return b.detach();
  }
  float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  // Half axes of the band's middle line, where the caps are centred: 40 wide and 8 thick gives 16.
  float mid_w = (r.x1 - r.x0 - thickness) / 2, mid_h = (r.y1 - r.y0 - thickness) / 2;
  auto cap = [&](float angle, float from) {
    float rad = angle * 3.14159265358979f / 180.0f;
    float x = cx + mid_w * cosf(rad), y = cy + mid_h * sinf(rad);
    float h = thickness / 2;
    // A half turn in the direction of the sweep, joined to the contour so far, makes the cap bulge
    // away from the band.
    AddArc(b, SkRect::MakeLTRB(x - h, y - h, x + h, y + h), from, sweep >= 0 ? 180.0f : -180.0f, false);
  };
  float end = start + sweep;
  AddArc(b, outer, start, sweep, true);
  if (roundCap) {
    // The pen is on the outer edge, which seen from the cap's centre lies at the angle `end`
    // itself.
    cap(end, end);
  }
  // Without a cap, this joins the outer edge to the inner one by a straight line, the butt end.
  AddArc(b, inner, end, -sweep, false);
  // Here the pen is on the inner edge, on the opposite side of the cap's centre, hence the extra
  // 180 degrees.
  if (roundCap) cap(start, start + 180.0f);
  b.close();
  return b.detach();
}

}  // namespace

int GfxEngineSkia::drawArc(const Graphics::Arc& arc) {
  if (state_ != kRendering || getCanvas() == nullptr) return PRULI_REPORT(kPruliInvalid);
  const GfxRect& r = arc.rect;
  float width = r.x1 - r.x0, height = r.y1 - r.y0;
  bool circle = isfinite(width) && isfinite(height) && fabsf(width - height) < 1e-5f;
  // A stroked arc can stand in for the band only on a circle with no stroke pass, as a stroke has
  // to follow the band's outline. The thickness must also stay below the radius, so that a hole
  // remains. Without a GPU context, round-capped sweeps under 0.1 degree take the band as well.
  bool fast = circle && !draw_.isStroked() && arc.thickness < width / 2 &&
              !(getGrContext() == nullptr && arc.cap == 1 && fabsf(arc.sweep) < 0.1f);
  if (fast) {
    float inset = arc.thickness / 2;
    // The middle line of the band: (20, 10, 60, 50) with thickness 8 becomes (24, 14, 56, 46),
    // radius 16, and a stroke 8 wide covers radii 12 to 20.
    SkRect oval = SkRect::MakeLTRB(r.x0 + inset, r.y0 + inset, r.x1 - inset, r.y1 - inset);
    return PaintPasses(this, draw_, r, [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& base, int) {
      SkPaint p = base;
      // Replaces the fill style of the pass but keeps its colour or shader.
      p.setStyle(SkPaint::kStroke_Style);
      p.setStrokeWidth(arc.thickness);
      // From 360 degrees on there is no open end to round, so 400 degrees with cap 1 is drawn with
      // butt ends.
      p.setStrokeCap(arc.cap == 1 && arc.sweep < 360 ? SkPaint::kRound_Cap : SkPaint::kButt_Cap);
      c->drawArc(oval, arc.start, arc.sweep, false, p);
    });
  }
  // The band as a path: filled for the fill pass, its outline stroked for
  // the stroke pass.
  SkPath band = BandPath(r, arc.thickness, arc.start, arc.sweep, arc.cap == 1);
  return PaintPasses(this, draw_, r,
                     [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) { c->drawPath(band, p); });
}

int GfxEngineSkia::drawPath(const GLPathData& path) {
  if (path.header == nullptr || path.stream == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (state_ != kRendering) return PRULI_REPORT(kPruliInvalid);
  if (path.header->kind != kGLPathKindFloatStream) return kPruliNotSupported;
  // Taken from the header, not measured from the points; gradients are placed by this rectangle.
  GfxRect bounds{path.header->bounds[0], path.header->bounds[1], path.header->bounds[2], path.header->bounds[3]};
  // Built into the engine's own path, whose storage stays from one path to
  // the next: a path drawn each frame costs no heap call once the largest
  // has been met.
  SkPath& skPath = pathScratch_;
  skPath.reset();
  skPath.setFillType(SkPathFillType::kWinding);
  // Reading stops at the header's length or at an end command, whichever comes first.
  PathIteratorVGLite it(path.stream, path.header->length);
  PathElement e;
  while (!it.atEnd()) {
    e.clear();
    // The whole stream is decoded before any painting, so a bad command leaves the canvas
    // untouched.
    if (it.next(e) != 0) return PRULI_REPORT(kPruliInvalid);
    const float* a = e.params;
    bool done = false;
    switch (e.command) {
      case PathCommandMoveTo:
        skPath.moveTo(a[0], a[1]);
        break;
      case PathCommandLineTo:
        skPath.lineTo(a[0], a[1]);
        break;
      case PathCommandQuadTo:
        skPath.quadTo(a[0], a[1], a[2], a[3]);
        break;
      case PathCommandCubicTo:
        skPath.cubicTo(a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
      case PathCommandClose:
        skPath.close();
        break;
      case PathCommandEnd:
        // A break in here leaves only the switch, so the flag carries the end out to the loop.
        done = true;
        break;
      default:
        return PRULI_REPORT(kPruliInvalid);
    }
    if (done) break;
  }
  return PaintPasses(this, draw_, bounds,
                     [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) { c->drawPath(skPath, p); });
}

int GfxEngineSkia::drawLine(const Graphics::Line& line) {
  float half = draw_.strokeWidth() / 2;
  GfxRect rect{fminf(line.x0, line.x1), fminf(line.y0, line.y1), fmaxf(line.x0, line.x1), fmaxf(line.y0, line.y1)};
  bool vertical = fabsf(line.x0 - line.x1) < 1e-5f;
  bool horizontal = fabsf(line.y0 - line.y1) < 1e-5f;
  // The rectangle grows by half the stroke across the line, not along it: (10, 50) to (70, 50)
  // with width 4 gives (10, 48, 70, 52). A slanted line grows both ways, and a line of no length
  // counts as both horizontal and vertical and does not grow.
  if (!horizontal) {
    rect.x0 -= half;
    rect.x1 += half;
  }
  if (!vertical) {
    rect.y0 -= half;
    rect.y1 += half;
  }
  return PaintPasses(this, draw_, rect, [&](Graphics::SkiaRecordingCanvas* c, const SkPaint& p, int) {
    c->drawLine(line.x0, line.y0, line.x1, line.y1, p);
  });
}
