// The graphics engine on the embedded renderer: frames, elements, shapes,
// arcs from the arc cache, gradients from the shader cache, serialized
// paths, the one texture and the canvas matrix.
#include "gl/gfx_engine_lumet.h"

#include <math.h>
#include <string.h>

#include "gl/gfx_fonts_lumet.h"
#include "gl/gfx_path.h"
#include "log/log.h"
#include "lumet/circular_text.h"
#include "lumet/text_blob.h"

namespace {

// Draws frames by wrapping a callback: render binds the system surface, runs the callback and then
// clears the arc and gradient caches. Shape calls between beginElement and endElement go through
// paintPasses, which asks draw_ for each fill or stroke pass, has layerPaint build a paint and
// hands it to the shape's lambda. Glyphs are queued in draw_ and go the same way in batches
// through flushText. Textures bypass the passes and are drawn from one pixel copy the engine
// holds. Drawing and matrix calls need inRender_ and a canvas, so they fail outside the callback.
constexpr uint32_t kAntiAliasBit = 1u;
constexpr uint32_t kRoundCapBits = 1u << 1;
// layerPaint sets this bit for the stroke pass, and drawArc reads it back from the paint to choose
// between strokeArc and fillArc.
constexpr uint32_t kStrokeBit = 1u << 5;
// How the glyphs of an element are placed.
enum { kGlyphModeTransforms = 0, kGlyphModePositions = 1, kGlyphModeCircular = 2 };

lumet::SkRect ToSk(const GfxRect& r) { return lumet::SkRect{r.x0, r.y0, r.x1, r.y1}; }

// Brightness scales the three colour channels and opacity scales alpha. Red sits in the lowest
// byte and alpha in the highest: bytes 0x11, 0x22, 0x33 and 0xFF pack to 0xFF332211.
lumet::RGBA_8888 ColorOf(const float* c, const Graphics::Properties& properties) {
  return static_cast<lumet::RGBA_8888>(Graphics::Color::asByte(c[0] * properties.brightness)) |
         static_cast<lumet::RGBA_8888>(Graphics::Color::asByte(c[1] * properties.brightness)) << 8 |
         static_cast<lumet::RGBA_8888>(Graphics::Color::asByte(c[2] * properties.brightness)) << 16 |
         static_cast<lumet::RGBA_8888>(Graphics::Color::asByte(c[3] * properties.opacity)) << 24;
}

// A fill paint of the same colour, shader and anti-aliasing.
lumet::SkPaint FillPaintOf(const lumet::SkPaint& paint) {
  // The stroke bit, cap bits and stroke width stay behind. Arc outlines already contain the band
  // and its caps as geometry, so keeping them would stroke the outline a second time.
  lumet::SkPaint fill;
  fill.color = paint.color;
  fill.shader = paint.shader;
  fill.flags = paint.flags & kAntiAliasBit;
  return fill;
}

}  // namespace

GfxEngineLumet::GfxEngineLumet(const GfxClientApi& client) : gfxengine(client), math_(client) {
  shaders_.init(this);
  arcs_.init(this);
}

GfxEngineLumet::~GfxEngineLumet() { releaseTexture(); }

// The engine's own caches are emptied before the base class deactivates.
int GfxEngineLumet::deactivate() {
  reset();
  return gfxengine::deactivate();
}

// Drops cached arcs, gradients and the render target. The texture stays, so its asset remains
// valid after a reset.
int GfxEngineLumet::reset() {
  arcs_.clean();
  shaders_.clean();
  target_ = Graphics::Asset{};
  return 0;
}

// Without a bound surface there is no canvas to flush, and the call just clears the pending mark.
int GfxEngineLumet::flush() {
  lumet::SkCanvas* canvas = getCanvas();
  if (canvas != nullptr) canvas->flush();
  texturePending_ = false;
  return 0;
}

lumet::SkCanvas* GfxEngineLumet::getCanvas() { return surface_ != nullptr ? surface_->getCanvas() : nullptr; }

// Runs one frame and returns the callback's own result, even when elements or saves had to be
// closed for it. A render from inside the callback is refused, as surface_, target_ and saveDepth_
// hold a single frame's state.
int GfxEngineLumet::render(const Graphics::Asset& target, gfx_draw_func callback, void* user) {
  if (inRender_ || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (target != Graphics::SystemSurfaceAsset()) return PRULI_REPORT(kPruliInvalid);
  auto* surface = static_cast<lumet::SkSurface*>(getFramebufferSurface());
  if (surface == nullptr || surface->getCanvas() == nullptr) return PRULI_REPORT(kPruliInvalid);
  inRender_ = true;
  surface_ = surface;
  target_ = target;
  saveDepth_ = 0;
  // The last frame's list has run.
  texturePending_ = false;
  int rc = callback(this, user);
  // A callback that returns early can leave an element open. Closing it here keeps the next
  // frame's first beginElement from counting as nested.
  if (draw_.inElement()) draw_.exit();
  endRender();
  // This must come before surface_ and inRender_ are cleared. restore() refuses to work without
  // them and would leave saveDepth_ unchanged, so the loop would never end.
  if (saveDepth_ != 0) {
    formatLog(0, "State count: %d, should be 0", saveDepth_);
    while (saveDepth_ > 0) restore();
  }
  surface_ = nullptr;
  inRender_ = false;
  return rc;
}

int GfxEngineLumet::execute(gfx_draw_func, void*) { return kPruliNotSupported; }

void GfxEngineLumet::endRender() {
  arcs_.clean();
  shaders_.clean();
}

// Clears through the surface rather than the canvas. Opacity and brightness of 1 leave the given
// colour unscaled.
int GfxEngineLumet::clear(const Graphics::Color& color) {
  if (!inRender_ || surface_ == nullptr) return PRULI_REPORT(kPruliInvalid);
  float c[4] = {color.r, color.g, color.b, color.a};
  surface_->clear(ColorOf(c, Graphics::Properties{1, 1}));
  return 0;
}

// Opens an element with an empty rectangle, which paintPasses updates as shapes are drawn.
// Elements do not nest: an inner one is still passed to draw_.enter but returns kPruliInvalid.
int GfxEngineLumet::beginElement(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
                                 gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder, bool* skip) {
  if (!inRender_) return PRULI_REPORT(kPruliInvalid);
  // Skipping is the default, so a nested or undrawable element tells the caller to leave out its
  // content. Outside a frame the call returns earlier and skip is not written.
  if (skip != nullptr) *skip = true;
  if (draw_.inElement()) {
    draw_.enter(GfxRect{0, 0, 0, 0}, properties, brush, stroke, font, glyphMode, warper, paintOrder);
    return kPruliInvalid;
  }
  bool drawable = draw_.enter(GfxRect{0, 0, 0, 0}, properties, brush, stroke, font, glyphMode, warper, paintOrder);
  if (drawable && skip != nullptr) *skip = false;
  return 0;
}

// Queued glyphs are not drawn here. onDrawElementCompleted does that and has to run first, while
// the element's font, brushes and opacity are still in force.
int GfxEngineLumet::endElement() {
  draw_.exit();
  return 0;
}

// Draws the last, partly filled glyph batch. The check matters because flushText reports an error
// when nothing is queued.
int GfxEngineLumet::onDrawElementCompleted() {
  if (draw_.pendingGlyphs() > 0) return flushText();
  return 0;
}

// Fills in the paint's colour and shader for one pass and leaves its flags and stroke width alone.
// A missing brush is no error: it gives colour 0 without a shader, and the pass goes on.
int GfxEngineLumet::applyBrush(const GfxRect& rect, const Graphics::Properties& properties,
                               const Graphics::Brush& brush, lumet::SkPaint* paint) {
  switch (brush.type) {
    case kGfxBrushNone:
      paint->color = 0;
      paint->shader = nullptr;
      return 0;
    case kGfxBrushSolid:
      paint->shader = nullptr;
      paint->color = ColorOf(brush.color0, properties);
      return 0;
    case kGfxBrushLinearGradient:
    case kGfxBrushRadialGradient: {
      lumet::RGBA_8888 c0 = ColorOf(brush.color0, properties), c1 = ColorOf(brush.color1, properties);
      // Gradient points are stored relative to the rectangle's top left corner. With rect.x0 = 10
      // and start[0] = 5, the gradient starts at x = 15.
      lumet::SkPoint p0{rect.x0 + brush.start[0], rect.y0 + brush.start[1]};
      lumet::SkPoint p1{rect.x0 + brush.end[0], rect.y0 + brush.end[1]};
      paint->color = c0;
      paint->shader = brush.type == kGfxBrushLinearGradient ? shaders_.getLinearGradient(p0, p1, c0, c1)
                                                            : shaders_.getRadialGradient(p0, p1, c0, c1);
      return 0;
    }
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
}

// Builds the paint for one pass from scratch, so nothing carries over from the pass before. It
// returns false for an unknown pass or a brush type that applyBrush rejects, and paintPasses then
// stops.
bool GfxEngineLumet::layerPaint(int pass, const GfxRect& rect, const Graphics::Brush& brush, lumet::SkPaint* paint) {
  *paint = lumet::SkPaint{};
  paint->flags = kAntiAliasBit;
  if (pass == Graphics::kPassStroke) {
    paint->flags |= kStrokeBit | (draw_.roundCap() ? kRoundCapBits : 0u);
    paint->strokeWidth = draw_.strokeWidth();
  } else if (pass != Graphics::kPassFill) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  // Properties takes opacity first and brightness second.
  return applyBrush(rect, Graphics::Properties{draw_.opacity(), draw_.brightness()}, brush, paint) == 0;
}

// For shapes whose brush is laid out over the same rectangle that they cover.
template <typename Paint>
int GfxEngineLumet::paintPasses(const GfxRect& rect, Paint paintOne) {
  return paintPasses(rect, rect, paintOne);
}

// Common path of the shapes and of text. rect is reported to the element, while brushRect places
// the gradients; drawArc needs the two to differ. paintOne runs once per pass, in the order draw_
// gives, and the first nonzero result ends the drawing with earlier passes already on the canvas.
template <typename Paint>
int GfxEngineLumet::paintPasses(const GfxRect& rect, const GfxRect& brushRect, Paint paintOne) {
  if (!inRender_) return PRULI_REPORT(kPruliInvalid);
  lumet::SkCanvas* canvas = getCanvas();
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!draw_.inElement()) {
    draw_.first(nullptr);  // reports the draw outside an element
    return kPruliInvalid;
  }
  // The rectangle is updated before the first pass is fetched, so draw_ knows the area when it
  // picks brushes.
  draw_.updateRect(rect);
  const Graphics::Brush* brush = nullptr;
  for (int pass = draw_.first(&brush); pass != Graphics::kPassNone; pass = draw_.next(&brush)) {
    lumet::SkPaint paint;
    if (!layerPaint(pass, brushRect, *brush, &paint)) return kPruliInvalid;
    int rc = paintOne(canvas, paint);
    if (rc != 0) return rc;
  }
  return 0;
}

int GfxEngineLumet::drawRect(const GfxRect& rect) {
  return paintPasses(rect, [&](lumet::SkCanvas* c, const lumet::SkPaint& p) {
    c->drawRect(ToSk(rect), p);
    return 0;
  });
}

int GfxEngineLumet::drawRoundRect(const GfxRect& rect, float rx, float ry) {
  return paintPasses(rect, [&](lumet::SkCanvas* c, const lumet::SkPaint& p) {
    c->drawRoundRect(ToSk(rect), rx, ry, p);
    return 0;
  });
}

// Ovals are drawn as the circle of the smaller side around the centre.
int GfxEngineLumet::drawOval(const GfxRect& rect) {
  float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  // A rectangle from (0, 0) to (40, 20) gives radius 10 around (20, 10). The brush still spans the
  // full 40 by 20.
  float radius = fminf(w, h) / 2;
  return paintPasses(rect, [&](lumet::SkCanvas* c, const lumet::SkPaint& p) {
    c->drawCircle((rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2, radius, p);
    return 0;
  });
}

// Draws an outline from the arc cache at the canvas's current origin. fillArc and strokeArc move
// the canvas first.
int GfxEngineLumet::drawPathData(const Graphics::PathData& data, const lumet::SkPaint& paint) {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  lumet::SkPath path =
      lumet::SkPath::MakeView(data.verbs, data.verbCount, data.points, data.pointCount, data.contourCount);
  canvas->drawPath(path, paint);
  return 0;
}

// The arc cache is given just the size of the oval, so its outline starts at (0, 0) and the canvas
// is moved to the place. An oval from (100, 50) to (180, 130) is generated as 80 by 80 and drawn
// after a translate by (100, 50).
int GfxEngineLumet::fillArc(const lumet::SkRect& oval, float start, float sweep, float thickness, bool roundCap,
                            const lumet::SkPaint& paint) {
  Graphics::PathData data{};
  if (!arcs_.generateFilledArc(oval.fRight - oval.fLeft, oval.fBottom - oval.fTop, thickness, start, sweep, roundCap,
                               &data)) {
    return kPruliNoMemory;
  }
  lumet::SkCanvas* canvas = getCanvas();
  // Saves on the canvas directly, not through save(), so this inner pair neither counts in
  // saveDepth_ nor meets its limit. The restore also runs when drawPathData fails.
  canvas->save();
  canvas->translate(oval.fLeft, oval.fTop);
  int rc = drawPathData(data, FillPaintOf(paint));
  canvas->restore();
  return rc;
}

// Draws the border of the arc's band as a filled outline. The unnamed end cap flag is not read;
// startCap alone goes to the generator.
int GfxEngineLumet::strokeArc(const lumet::SkRect& oval, float start, float sweep, float thickness, bool startCap, bool,
                              const lumet::SkPaint& paint) {
  // A stroke as wide as the band leaves no gap in the middle, so the whole band is filled. With
  // thickness 8, a stroke width of 8 or more takes this path and 3 does not.
  if (paint.strokeWidth >= thickness) return fillArc(oval, start, sweep, thickness, startCap, paint);
  Graphics::PathData data{};
  if (!arcs_.generateStrokedArc(oval.fRight - oval.fLeft, oval.fBottom - oval.fTop, thickness, start, sweep,
                                paint.strokeWidth, startCap, &data)) {
    return kPruliNoMemory;
  }
  lumet::SkCanvas* canvas = getCanvas();
  canvas->save();
  canvas->translate(oval.fLeft, oval.fTop);
  int rc = drawPathData(data, FillPaintOf(paint));
  canvas->restore();
  return rc;
}

// An arc with an infinite or NaN value is left out and counts as success, so one bad value does
// not fail the rest of the frame's drawing.
int GfxEngineLumet::drawArc(const Graphics::Arc& arc) {
  const GfxRect& r = arc.rect;
  if (!(isfinite(arc.start) && isfinite(arc.sweep) && isfinite(arc.thickness) && isfinite(r.x0) && isfinite(r.y0) &&
        isfinite(r.x1) && isfinite(r.y1))) {
    return 0;
  }
  lumet::SkRect oval = ToSk(arc.rect);
  bool round = arc.cap != 0;
  // The band is drawn at the rectangle's origin: so is its brush.
  GfxRect brushRect{0, 0, arc.rect.x1 - arc.rect.x0, arc.rect.y1 - arc.rect.y0};
  return paintPasses(arc.rect, brushRect, [&](lumet::SkCanvas*, const lumet::SkPaint& p) {
    if ((p.flags & kStrokeBit) != 0) return strokeArc(oval, arc.start, arc.sweep, arc.thickness, round, round, p);
    return fillArc(oval, arc.start, arc.sweep, arc.thickness, round, p);
  });
}

// Widens the line's bounds by half the stroke width across its direction, because a straight line
// has no extent there and the brush needs an area. A line from (10, 5) to (10, 25) with width 4
// gives x from 8 to 12 and keeps y from 5 to 25. A slanted line grows on all four sides.
int GfxEngineLumet::drawLine(const Graphics::Line& line) {
  float half = draw_.strokeWidth() / 2;
  GfxRect rect{fminf(line.x0, line.x1), fminf(line.y0, line.y1), fmaxf(line.x0, line.x1), fmaxf(line.y0, line.y1)};
  bool vertical = gfxEqualf(line.x0, line.x1);
  bool horizontal = !vertical && gfxEqualf(line.y0, line.y1);
  if (!horizontal) {
    rect.x0 -= half;
    rect.x1 += half;
  }
  if (!vertical) {
    rect.y0 -= half;
    rect.y1 += half;
  }
  return paintPasses(rect, [&](lumet::SkCanvas* c, const lumet::SkPaint& p) {
    c->drawLine(line.x0, line.y0, line.x1, line.y1, p);
    return 0;
  });
}

// Decodes a stream of 32-bit command words, each followed by its float coordinates, into a
// temporary path and draws it with the given paint. drawPath calls it once per pass, so an element
// with fill and stroke decodes the stream twice.
int GfxEngineLumet::drawLumetPath(const GLPathData& data, lumet::SkPathFillType fill, const lumet::SkPaint& paint) {
  const GLPathHeader* h = data.header;
  // The stream must hold at least one word, and coordinates come in x and y pairs, so their count
  // has to be even.
  if (h == nullptr || data.stream == nullptr || h->length < 4 || (h->coordinates & 1u) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Room for every close's closing line.
  const int verbCapacity = h->commands + h->closes;
  // Eight coordinates and one close need room for 4 + 1 = 5 points.
  const int pointCapacity = h->coordinates / 2 + h->closes;
  // One block holds the points and then the verbs. Points come first because they need float
  // alignment, while verbs are single bytes and can start anywhere.
  const size_t bytes = static_cast<size_t>(pointCapacity) * sizeof(lumet::SkPoint) + static_cast<size_t>(verbCapacity);
  void* memory = allocMemory(kGfxMemoryObject, bytes > 0 ? bytes : 1);
  if (memory == nullptr) return PRULI_REPORT(kPruliNoMemory);
  auto* points = static_cast<lumet::SkPoint*>(memory);
  auto* verbs = reinterpret_cast<uint8_t*>(points + pointCapacity);
  lumet::SkPath path(verbs, verbCapacity, points, pointCapacity);
  // length counts bytes. Up to three trailing bytes that do not fill a word are ignored: 14 bytes
  // give 3 words.
  const int words = h->length / 4;
  int at = 0;
  bool ended = false;
  int rc = 0;
  // Words are copied out with memcpy, so the stream needs no particular alignment and is not read
  // through a pointer of another type.
  auto word = [&](int i) {
    uint32_t w;
    memcpy(&w, data.stream + 4 * i, 4);
    return w;
  };
  auto coord = [&](int i) {
    float f;
    memcpy(&f, data.stream + 4 * i, 4);
    return f;
  };
  while (at < words && rc == 0) {
    uint32_t command = word(at);
    // Size in words, command included: 3 is a command with one point, 5 with two and 7 with three.
    // Zero marks an unknown command.
    int size = command == 0 || command == 1   ? 1
               : command == 2 || command == 4 ? 3
               : command == 6                 ? 5
               : command == 8                 ? 7
                                              : 0;
    // Checked before any coordinate is read. With 5 words in all, a move at word 3 would need
    // words 3 to 5 and is refused.
    if (size == 0 || at + size > words) {
      rc = kPruliInvalid;
      break;
    }
    const int a = at + 1;
    switch (command) {
      case 0:
        ended = true;
        // An end command must be the last word. A stream that simply runs out without one is
        // accepted as well.
        if (at + 1 != words) rc = kPruliInvalid;
        break;
      case 1:
        path.close();
        break;
      case 2:
        path.moveTo({coord(a), coord(a + 1)});
        break;
      case 4:
        path.lineTo({coord(a), coord(a + 1)});
        break;
      case 6:
        path.quadTo({coord(a), coord(a + 1)}, {coord(a + 2), coord(a + 3)});
        break;
      // Just command 8 gets here, since the size check has already turned away the unknown ones.
      default:
        path.cubicTo({coord(a), coord(a + 1)}, {coord(a + 2), coord(a + 3)}, {coord(a + 4), coord(a + 5)});
    }
    at += size;
    if (ended) break;
  }
  // A malformed stream draws nothing, not even the part decoded before the error.
  if (rc == 0) {
    path.setFillType(fill);
    canvas->drawPath(path, paint);
  }
  // The loop breaks instead of returning, so that the block is freed on failure too.
  freeMemory(memory);
  return rc != 0 ? PRULI_REPORT(rc) : 0;
}

// Takes the brush area from the bounds stored in the header and fills by the winding rule. Path
// kinds other than the float stream are declined without a report.
int GfxEngineLumet::drawPath(const GLPathData& path) {
  if (path.header == nullptr || path.stream == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (path.header->kind != kGLPathKindFloatStream) return kPruliNotSupported;
  const float* b = path.header->bounds;
  GfxRect bounds{b[0], b[1], b[2], b[3]};
  return paintPasses(
      bounds, [&](lumet::SkCanvas*, const lumet::SkPaint& p) { return drawLumetPath(path, lumet::kWinding, p); });
}

// --- Glyphs -----------------------------------------------------------------

int GfxEngineLumet::drawGlyph(float x, float y, uint16_t glyph) {
  // Queues a glyph by position, with x and y in the first two of its four values. The mode given
  // to beginElement decides how flushText reads them, so this overload belongs to the position and
  // circular modes.
  if (!inRender_ || !draw_.inElement()) return PRULI_REPORT(kPruliInvalid);
  // A full batch is drawn before the new glyph is added. Long text therefore comes out as several
  // blobs, and a failed flush drops the new glyph.
  if (draw_.batchFull()) {
    int rc = flushText();
    if (rc != 0) return rc;
  }
  draw_.addGlyph(glyph, x, y, 0, 0);
  return 0;
}

// Queues a glyph with its own rotation and scale for the transforms mode. Here x and y take the
// last two values, not the first two.
int GfxEngineLumet::drawGlyph(float scaledCos, float scaledSin, float x, float y, uint16_t glyph) {
  if (!inRender_ || !draw_.inElement()) return PRULI_REPORT(kPruliInvalid);
  if (draw_.batchFull()) {
    int rc = flushText();
    if (rc != 0) return rc;
  }
  draw_.addGlyph(glyph, scaledCos, scaledSin, x, y);
  return 0;
}

// Turns the queued glyphs into one text blob and draws it in every pass of the element. The queue
// is empty afterwards, whatever the result.
int GfxEngineLumet::flushText() {
  gfxfont* base = draw_.font();
  const int count = draw_.pendingGlyphs();
  // The engine id has to be checked before the cast to GfxFontLumet below. Clearing the queue on
  // this path keeps unusable glyphs from blocking the batch.
  if (base == nullptr || count == 0 || base->getId() != GfxIdLumet || base->isAtlas()) {
    draw_.clearGlyphs();
    return PRULI_REPORT(kPruliInvalid);
  }
  const lumet::SkFont& font = static_cast<GfxFontLumet*>(base)->activateFont();
  const int mode = draw_.glyphMode();
  const float* v = draw_.glyphValues();
  lumet::SkPoint positions[Graphics::DrawUtil::kGlyphBatch];
  lumet::SkRSXform xforms[Graphics::DrawUtil::kGlyphBatch];
  // Each glyph owns four values, so glyph 2 starts at index 8. Both arrays are filled, but just
  // one is used for the blob.
  for (int i = 0; i < count; ++i) {
    positions[i] = lumet::SkPoint{v[i * 4], v[i * 4 + 1]};
    xforms[i] = lumet::SkRSXform{v[i * 4], v[i * 4 + 1], v[i * 4 + 2], v[i * 4 + 3]};
  }
  // Circular text also uses the position blob; the bending happens when it is drawn.
  const lumet::SkTextBlob blob = mode == kGlyphModeTransforms
                                     ? lumet::SkTextBlob::MakeFromRSXform(draw_.glyphs(), count, xforms, font)
                                     : lumet::SkTextBlob::MakeFromPosText(draw_.glyphs(), count, positions, font);
  int rc = paintPasses(draw_.rect(), [&](lumet::SkCanvas* canvas, const lumet::SkPaint& paint) {
    if (mode != kGlyphModeCircular) {
      canvas->drawTextBlob(blob, 0, 0, paint);
      return 0;
    }
    GfxGlyphWarper* warper = draw_.warper();
    // The warper is prepared before its radius, start angle and offset are read, and again in each
    // pass.
    if (warper == nullptr || warper->prepare() != 0) return PRULI_REPORT(kPruliInvalid);
    lumet::SkCircularText::drawCircularText(canvas, blob, paint, lumet::SkPoint{0, 0}, warper->getRadius(),
                                            warper->getStartAngle(), lumet::SkCircularText::kStart,
                                            lumet::SkCircularText::kOutside, warper->getOffset());
    return 0;
  });
  draw_.clearGlyphs();
  return rc;
}

// Particle systems are accepted and nothing is drawn.
int GfxEngineLumet::drawParticleSystem(const GLParticleSystem&) { return 0; }

// --- The one texture --------------------------------------------------------

void GfxEngineLumet::releaseTexture() {
  // The GPU reads a texture's pixels when it runs the frame's commands, not
  // when the draw is recorded: draws of this texture still waiting run
  // before its memory goes back (a frame's list is run at its end anyway).
  if (texturePending_) flush();
  freeMemory(texturePixels_);
  texturePixels_ = nullptr;
  // The bitmap points at the freed pixels, so it is cleared along with them. Emptying texture_
  // makes isAssetValid refuse handles that are still held elsewhere.
  bitmap_ = lumet::SkBitmap{};
  texture_ = Graphics::Asset{};
}

bool GfxEngineLumet::isSupportedFormat(GfxTextureFormat format) {
  return format.encoding != GfxEncodingRLE &&
         (format.color == GfxColorFormatRGBA32 || format.color == GfxColorFormatA8 ||
          format.color == GfxColorFormatRGB565);
}

// Replaces the engine's one texture with a copy of the given pixels, so the caller keeps its own
// buffer. The asset is emptied first, and a failed call leaves the caller with an empty handle.
int GfxEngineLumet::createTexture(int width, int height, int rowBytes, int type, GfxTextureFormat format,
                                  const void* pixels, int, uint32_t generation, uint8_t tag, Graphics::Asset* asset) {
  if (asset != nullptr) *asset = Graphics::Asset{};
  if (type != GfxTextureTypePixels) return kPruliNotSupported;
  // Width and height are narrowed to 16 bits for the bitmap, hence the upper limit of 0xFFFF.
  if (asset == nullptr || pixels == nullptr || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (!isSupportedFormat(format)) return kPruliNotSupported;
  const int bpp = format.color == GfxColorFormatA8 ? 1 : format.color == GfxColorFormatRGB565 ? 2 : 4;
  // Rows may be padded but not short: 10 pixels of RGB565 need at least 20 bytes per row.
  if (rowBytes < width * bpp) return PRULI_REPORT(kPruliInvalid);
  // Multiplied as size_t, because the largest accepted sizes do not fit an int.
  const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(height);
  // Released after the checks, so a rejected request keeps the old texture, and before the
  // allocation, so two pixel copies are never held at once. If the allocation then fails, no
  // texture is left.
  releaseTexture();
  texturePixels_ = allocMemory(kGfxMemoryObject, bytes);
  if (texturePixels_ == nullptr) return PRULI_REPORT(kPruliNoMemory);
  memcpy(texturePixels_, pixels, bytes);
  const uint8_t colorType = format.color == GfxColorFormatA8 ? 1 : format.color == GfxColorFormatRGB565 ? 2 : 4;
  bitmap_ = lumet::SkBitmap(texturePixels_, static_cast<uint32_t>(rowBytes), static_cast<uint16_t>(width),
                            static_cast<uint16_t>(height), colorType, format.alpha == GfxAlphaFormatPremult ? 0 : 1);
  // A generation of 0 from the caller is replaced by the engine's watermark.
  texture_ = Graphics::Asset{0, tag, GfxIdLumet, kGfxAssetTexture, 0, generation != 0 ? generation : getWatermark()};
  *asset = texture_;
  return 0;
}

// The kind test keeps an empty asset from matching the empty texture_ when no texture exists.
bool GfxEngineLumet::isAssetValid(const Graphics::Asset& asset) { return asset.kind != 0 && asset == texture_; }

// Assets that match neither the texture nor the target are ignored, and the call still succeeds.
int GfxEngineLumet::deleteAsset(const Graphics::Asset& asset) {
  if (asset.kind == kGfxAssetTexture && asset == texture_) releaseTexture();
  if (asset.kind == kGfxAssetTexture && asset.generation != 0 && asset == target_) target_ = Graphics::Asset{};
  return 0;
}

// Draws outside the passes: an element is optional and lends just its opacity, not its brightness
// or brushes. Its rectangle is not updated either.
int GfxEngineLumet::drawTexture(const Graphics::TextureInfo& info) {
  if (!inRender_ || getCanvas() == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!isAssetValid(info.asset)) return PRULI_REPORT(kPruliNotFound);
  lumet::SkIRect src{info.left, info.top, info.right, info.bottom};
  lumet::SkPaint paint;
  paint.flags = kAntiAliasBit;
  float opacity = draw_.inElement() ? draw_.opacity() : 1.0f;
  // White with the opacity as alpha, so full opacity gives 0xFFFFFFFF.
  paint.color = static_cast<lumet::RGBA_8888>(Graphics::Color::asByte(opacity)) << 24 | 0xFFFFFFu;
  getCanvas()->drawBitmapRect(bitmap_, src, ToSk(info.destination), paint, lumet::SkSamplingOptions{1});
  // Tells releaseTexture that a recorded draw may still read the pixels.
  texturePending_ = true;
  return 0;
}

int GfxEngineLumet::copyTexture(const Graphics::Asset&, GfxTextureData*) { return kPruliNotSupported; }

// Hands out an asset with generation 0 and creates nothing behind it, which matches
// drawParticleSystem drawing nothing.
int GfxEngineLumet::createParticleSystem(int, const GfxRectI*, int, uint8_t tag, Graphics::Asset* asset) {
  if (asset != nullptr) *asset = Graphics::Asset{0, tag, GfxIdLumet, kGfxAssetParticleSystem, 0, 0};
  return 0;
}

// --- What this engine does not have -----------------------------------------

int GfxEngineLumet::pushSurface(const Graphics::Asset&) { return kPruliNotSupported; }
int GfxEngineLumet::popSurface() { return kPruliNotSupported; }
int GfxEngineLumet::setMask(const Graphics::Asset&) { return kPruliNotSupported; }
int GfxEngineLumet::beginRecording(int) { return kPruliNotSupported; }
int GfxEngineLumet::endRecording() { return kPruliNotSupported; }
int GfxEngineLumet::saveRecording(gfx_writer_func, void*) { return kPruliNotSupported; }
// Accepted without effect. isClipped accordingly answers false and getClip reports the full
// surface size; setClipRect is the call that reaches the surface.
int GfxEngineLumet::setClip(const GfxRect&) { return 0; }
bool GfxEngineLumet::isClipped(const GfxRect&) { return false; }

int GfxEngineLumet::getClip(GfxRect* rect, int) {
  if (rect != nullptr) *rect = GfxRect{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  return 0;
}

int GfxEngineLumet::setClipRect(const GfxRect* rect) {
  if (surface_ == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (rect == nullptr) {
    surface_->setClipRect(nullptr);
    return 0;
  }
  // Rounds outwards so that partly covered pixels stay inside: 1.5 to 9.2 becomes 1 to 10.
  lumet::SkIRect r{static_cast<int32_t>(floorf(rect->x0)), static_cast<int32_t>(floorf(rect->y0)),
                   static_cast<int32_t>(ceilf(rect->x1)), static_cast<int32_t>(ceilf(rect->y1))};
  surface_->setClipRect(&r);
  return 0;
}

gfxfontmanager* GfxEngineLumet::createFonts(const GfxClientApi& client, gfx_font_release_func release, void* user) {
  return Graphics::Factory::createFontsLumet(client, release, user);
}

// --- Matrix ------------------------------------------------------------------

int GfxEngineLumet::save() {
  // The depth is counted so that render can undo saves the callback forgot.
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (saveDepth_ >= kMaxSaveDepth) {
    formatLog(0, "save stack overflow (%d)", saveDepth_);
    return PRULI_REPORT(kPruliInvalid);
  }
  canvas->save();
  ++saveDepth_;
  return 0;
}

int GfxEngineLumet::restore() {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Refusing here keeps a surplus restore from popping canvas states that save() did not push.
  if (saveDepth_ <= 0) {
    formatLog(0, "save stack underflow (%d)", saveDepth_);
    return PRULI_REPORT(kPruliInvalid);
  }
  canvas->restore();
  --saveDepth_;
  return 0;
}

int GfxEngineLumet::rotate(float degrees, float x, float y, float z) {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Only turns about the z axis exist in 2D; its sign gives the direction.
  if (!gfxEqualf(x, 0) || !gfxEqualf(y, 0) || gfxEqualf(z, 0)) return 0;
  // The length of the axis does not matter: 30 degrees about (0, 0, -2) turns by -30.
  canvas->rotate(z < 0 ? -degrees : degrees);
  return 0;
}

int GfxEngineLumet::translate(float x, float y, float) {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  canvas->translate(x, y);
  return 0;
}

int GfxEngineLumet::scale(float x, float y, float) {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  canvas->scale(x, y);
  return 0;
}

// Replaces the current matrix and leaves saveDepth_ as it is, so open saves still need their
// restores.
int GfxEngineLumet::resetMatrix() {
  lumet::SkCanvas* canvas = getCanvas();
  if (!inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  canvas->setMatrix(lumet::SkMatrix{});
  return 0;
}

int GfxEngineLumet::getMatrix(GLMatrix* matrix) {
  lumet::SkCanvas* canvas = getCanvas();
  if (matrix == nullptr || !inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  GfxMathLumet::FromSk(canvas->totalMatrix(), matrix);
  return 0;
}

int GfxEngineLumet::setMatrix(const GLMatrix& matrix) {
  lumet::SkCanvas* canvas = getCanvas();
  // A matrix in another layout is refused, not converted.
  if (!inRender_ || canvas == nullptr || matrix.layout != kGLMatrixLayoutLumet) return PRULI_REPORT(kPruliInvalid);
  canvas->setMatrix(GfxMathLumet::ToSk(matrix));
  return 0;
}

// Maps x and y in place through the current canvas matrix; the other components stay as they are.
int GfxEngineLumet::transform(Graphics::Vector4* vectors, int count) {
  lumet::SkCanvas* canvas = getCanvas();
  if (vectors == nullptr || count < 0 || !inRender_ || canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  const lumet::SkMatrix& m = canvas->totalMatrix();
  for (int i = 0; i < count; ++i) {
    lumet::SkPoint p = m.mapXY(vectors[i].x, vectors[i].y);
    vectors[i].x = p.fX;
    vectors[i].y = p.fY;
  }
  return 0;
}

// Maps one vector without touching the canvas, so it also works outside a frame.
int GfxEngineLumet::transformMatrix(float tx, float ty, float degrees, float sx, float sy, float px, float py,
                                    Graphics::Vector4* vector) {
  if (vector == nullptr) return PRULI_REPORT(kPruliInvalid);
  lumet::SkMatrix m;
  // Each step is applied before the ones already in the matrix, so the point meets them in
  // reverse: to the pivot, scale, rotate, then back with the offset. With pivot (10, 10), scale 2,
  // no rotation and tx = 5, the point (12, 10) becomes (2, 0), then (4, 0), then (19, 10).
  m.preTranslate(tx + px, ty + py);
  m.preConcat(lumet::SkMatrix::MakeRotation(degrees));
  m.preScale(sx, sy);
  m.preTranslate(-px, -py);
  lumet::SkPoint p = m.mapXY(vector->x, vector->y);
  vector->x = p.fX;
  vector->y = p.fY;
  return 0;
}

namespace Graphics::Factory {

gfxengine* createEngineLumet(const GfxClientApi& client) { return gfxNewObject<GfxEngineLumet>(client); }
// Creates a math object of its own, separate from the math_ member inside each engine.
gfxmath* createMathLumet(const GfxClientApi& client) { return gfxNewObject<GfxMathLumet>(client); }

}  // namespace Graphics::Factory
