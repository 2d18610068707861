// Drawing calls of the graphics layer: measured in the measuring modes,
// painted as one engine element each in drawing mode.
#include <math.h>

#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "log/log.h"

// Turns shape calls into a bounding box, a hit test or a painted engine element, depending on the
// modes of the graphics record. A call first resolves the record and its engine: a bad record is
// an error, while a missing engine ends the call quietly with 0. Measuring comes before painting
// and leaves its box or hit colour in the record, and a failure there stops the call. If drawing
// mode is on as well, the same call goes on to DrawElement, which wraps the engine's draw between
// begin and end.
extern "C" void graphics_draw_function(void) {}

using graphics_detail::Drawing;
using graphics_detail::Engine;
using graphics_detail::Measuring;
using graphics_detail::Record;
using graphics_detail::Selecting;

namespace {

// Rectangles thinner than this in either direction are not painted, though they have been measured
// by then.
constexpr float kTiny = 0.00001f;

// Opens the element, runs the draw unless the engine skips the element, and
// closes it on every path.
template <typename Draw>
int DrawElement(gfxengine* engine, float opacity, float brightness, const GfxBrush* brush,
                const GfxStroke* stroke, int paint_order, Draw draw) {
  GfxScopedDraw element(engine);
  if (element.begin(Graphics::Properties{opacity, brightness}, brush, stroke, nullptr,
                    paint_order) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // A skipped element still has to be ended and counts as success. When the draw itself fails, the
  // result of end() is ignored because the call is already reported as invalid.
  if (!element.skip() && draw() != 0) {
    element.end();
    return PRULI_REPORT(kPruliInvalid);
  }
  return element.end() == 0 ? 0 : PRULI_REPORT(kPruliInvalid);
}

// A null or undrawable stroke counts as width 0, so the measuring code can use the result without
// checking the stroke itself.
float StrokeWidth(const GfxStroke* stroke) {
  return stroke != nullptr && gfxIsStrokeDrawable(stroke) ? stroke->width : 0;
}

// How far a stroke paints beyond the outline it follows: half its width,
// and at a corner its miter, which the engine cuts at 4 half-widths (its
// default limit; at a rectangle's right angles the miter reaches half a
// width times the square root of 2).
constexpr float kMiterLimit = 4.0f, kRightAngleMiter = 1.41421356f;
// A stroke of width 10 reaches 5 with miter 1, about 7.07 at a right angle and 20 at the miter
// limit. A missing stroke reaches 0.
float StrokeReach(const GfxStroke* stroke, float miter) { return StrokeWidth(stroke) / 2 * miter; }

// A colour word of 0 is turned into -1, so that a hit leaves a nonzero value in current_hit even
// for a fully transparent black shape.
int32_t HitColor(const GfxBrush* brush, const GfxStroke* stroke) {
  uint32_t color = gfxGetColor(brush, stroke);
  return color == 0 ? -1 : static_cast<int32_t>(color);
}

// The lowest byte is red and the highest is alpha: 0xFF0000FF gives r 255, g 0, b 0, a 255.
// Callers that pack a colour word must keep this order.
GfxBrush SolidBrush(uint32_t word) {
  GfxBrush brush{};
  brush.type = kGfxBrushSolid;
  brush.solid = GfxBrushSolid{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  return brush;
}

// The arc's box in the tracking and bounding-box modes.
int TrackArc(GraphicsRecord* g, float x, float y, float width, float height, float thickness,
             float start, float sweep, const GfxStroke* stroke, bool round_caps) {
  float stroke_width = StrokeWidth(stroke);
  // The stroke adds half its width on both the outer and the inner edge. With width 100, thickness
  // 10 and stroke 4, the outer radius becomes 52, the thickness 14 and the inner radius 38.
  thickness += stroke_width;
  float cx = x + width / 2, cy = y + height / 2;
  float rx = (width + stroke_width) / 2, ry = (height + stroke_width) / 2;
  // fmodf keeps the sign of its input, so -30 stays -30 and needs the extra turn to become 330.
  // Only the start is brought into one turn; the end may lie beyond 360.
  float from = fmodf(start, 360);
  if (from < 0) from += 360;
  GfxRect box;
  int result;
  // Sizes that round to the same whole number are treated as a circle, so 100.2 by 99.8 takes this
  // branch and uses the horizontal radius alone.
  if (lroundf(width) == lroundf(height)) {
    // The circular helper takes whole degrees, so the range is widened outwards: from 10.4 with a
    // sweep of 20 becomes 10 to 31. Rounding to nearest could cut off part of the arc.
    int first = static_cast<int>(floorf(from));
    int last = static_cast<int>(ceilf(from + sweep));
    // A band thicker than the radius fills the arc to its centre instead of giving a negative
    // inner radius.
    float inner = rx - thickness < 0 ? 0 : rx - thickness;
    result =
        graphics_circ_arc_bounding_box(cx, cy, first, last, rx, inner, round_caps ? 1 : 0, &box);
  } else {
    result = graphics_ellip_arc_bounding_box(cx, cy, rx, ry, thickness, from, from + sweep, &box);
  }
  if (result != 0) return result;
  return graphics_detail::TrackRect(g, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

// Hit test of a stroked line as the band around it.
int HitLine(GraphicsRecord* g, float x0, float y0, float x1, float y1, const GfxStroke* stroke) {
  float half = StrokeWidth(stroke) / 2;
  float dx = x1 - x0, dy = y1 - y0;
  float length = sqrtf(dx * dx + dy * dy);
  int hit = 0;
  if (length > 0) {
    // The line's direction turned by 90 degrees and scaled to half the stroke. For (0,0) to (10,0)
    // with width 4 this is (0,2), so the band runs from y = 2 to y = -2.
    float nx = -dy / length * half, ny = dx / length * half;
    GraphicsVertex band[4] = {{x0 + nx, y0 + ny, 0, 1},
                              {x1 + nx, y1 + ny, 0, 1},
                              {x1 - nx, y1 - ny, 0, 1},
                              {x0 - nx, y0 - ny, 0, 1}};
    hit = graphics_hittest(g, 4, band);
  }
  // Round caps add a disc at each end. They are also the only way to hit a line of zero length,
  // which has no direction and so no band.
  if (hit == 0 && stroke != nullptr && stroke->cap == 1 && half > 0) {
    hit = graphics_circle_hittest(g, x0, y0, half) || graphics_circle_hittest(g, x1, y1, half);
  }
  // A miss leaves current_hit as it was, so the hit of an element handled earlier survives.
  if (hit != 0) g->current_hit = HitColor(nullptr, stroke);
  return 0;
}

}  // namespace

extern "C" {

int draw_graphics_rect(void* graphics, float x, float y, float rx, float ry, float width,
                       float height, float opacity, float brightness, const GfxBrush* brush,
                       const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (Measuring(g)) {
    // The stroke is measured with the rectangle (its corners round or
    // mitred).
    const float reach = StrokeReach(stroke, rx > 0 && ry > 0 ? 1.0f : kRightAngleMiter);
    // Selection tests the bare rectangle without its stroke. Otherwise fminf and fabsf put a
    // negative size in order before growing it: x = 10, width = -4 and reach 1 give a left edge of
    // 5 and a width of 6.
    int result = Selecting(g) || reach == 0
                     ? graphics_process_elem_bounding_box(g, x, y, width, height)
                     : graphics_process_elem_bounding_box(
                           g, fminf(x, x + width) - reach, fminf(y, y + height) - reach,
                           fabsf(width) + 2 * reach, fabsf(height) + 2 * reach);
    if (result != 0) return result;
  }
  // Measuring is done by now, so a fully transparent rectangle still takes up room in the bounding
  // box.
  if (!Drawing(g) || opacity == 0 || fabsf(width) < kTiny || fabsf(height) < kTiny) return 0;
  // Radii are cut to half the side, so 15 on a width of 20 becomes 10. A negative width makes the
  // limit negative; the checks against 0 then turn the radius into 0 and the corners are drawn
  // square.
  if (rx > width / 2) rx = width / 2;
  if (ry > height / 2) ry = height / 2;
  if (rx < 0) rx = 0;
  if (ry < 0) ry = 0;
  GfxRect rect{x, y, x + width, y + height};
  return DrawElement(engine, opacity, brightness, brush, stroke, paint_order, [&] {
    return rx > 0 && ry > 0 ? engine->drawRoundRect(rect, rx, ry) : engine->drawRect(rect);
  });
}

int draw_graphics_circle(void* graphics, float cx, float cy, float r, float opacity,
                         float brightness, const GfxBrush* brush, const GfxStroke* stroke,
                         int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (Measuring(g)) {
    if (Selecting(g)) {
      if (graphics_circle_hittest(g, cx, cy, r) != 0) g->current_hit = HitColor(brush, stroke);
    } else if (r > 0) {
      // A circle maps to an ellipse with conjugate radii u and v; its
      // half-extents are the lengths of (u.x, v.x) and (u.y, v.y).
      // With its stroke, half of which lies outside.
      const float outer = r + StrokeReach(stroke, 1.0f);
      // The centre and one point on each axis are transformed together, and subtracting the centre
      // removes the translation. Turned by 45 degrees, a radius of 10 gives u.x and v.x of about
      // 7.07 in size and a half-extent of 10; transforming the corners of the square would give
      // about 14.14.
      GraphicsVertex p[3] = {{cx, cy, 0, 1}, {cx + outer, cy, 0, 1}, {cx, cy + outer, 0, 1}};
      int result = graphics_transform_vertices(g, 3, p);
      if (result != 0) return result;
      float ux = p[1].x - p[0].x, uy = p[1].y - p[0].y, vx = p[2].x - p[0].x, vy = p[2].y - p[0].y;
      float ex = sqrtf(ux * ux + vx * vx), ey = sqrtf(uy * uy + vy * vy);
      // These points are already transformed, so they go to TrackBox. TrackRect, used for lines
      // and arcs, is given untransformed coordinates.
      result =
          graphics_detail::TrackBox(g, GfxRect{p[0].x - ex, p[0].y - ey, p[0].x + ex, p[0].y + ey});
      if (result != 0) return result;
    }
  }
  // A radius of 0 or less paints nothing, and the bounding-box branch above skips it too.
  if (!Drawing(g) || opacity == 0 || r <= 0) return 0;
  GfxRect box{cx - r, cy - r, cx + r, cy + r};
  return DrawElement(engine, opacity, brightness, brush, stroke, paint_order,
                     [&] { return engine->drawOval(box); });
}

int draw_graphics_line(void* graphics, float x0, float y0, float x1, float y1, float opacity,
                       float brightness, const GfxStroke* stroke) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (Measuring(g)) {
    if (Selecting(g)) {
      HitLine(g, x0, y0, x1, y1, stroke);
    } else {
      // The box grows by half the stroke on every side, which also gives a horizontal or vertical
      // line some area. From x = 0 to 10 with width 4, left is -2 and the width 14.
      float half = StrokeWidth(stroke) / 2;
      float left = fminf(x0, x1) - half, top = fminf(y0, y1) - half;
      int result = graphics_detail::TrackRect(g, left, top, fmaxf(x0, x1) + half - left,
                                              fmaxf(y0, y1) + half - top);
      if (result != 0) return result;
    }
  }
  if (!Drawing(g) || opacity == 0) return 0;
  Graphics::Line line{x0, y0, x1, y1};
  // A line has no inside, so no brush is passed and its colour comes from the stroke.
  return DrawElement(engine, opacity, brightness, nullptr, stroke, GfxPaintOrderFillFirst,
                     [&] { return engine->drawLine(line); });
}

int draw_graphics_arc(void* graphics, float x, float y, float width, float height, float thickness,
                      float start, float sweep, int cap, float opacity, float brightness,
                      const GfxBrush* brush, const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  // This comes before measuring, so an arc with zero opacity adds nothing to the bounding box,
  // unlike a rectangle or circle.
  if (width == 0 || height == 0 || thickness == 0 || sweep == 0 || opacity == 0) return 0;
  // A backward sweep is rewritten as the same arc run forward: start 90 with sweep -30 becomes
  // start 60 with sweep 30. The code below relies on a positive sweep.
  if (sweep < 0) {
    start += sweep;
    sweep = -sweep;
  }
  bool round_caps = cap == 1;
  if (Measuring(g)) {
    if (Selecting(g)) {
      float stroke_width = StrokeWidth(stroke);
      // One full turn is enough for a hit test, while the bounding box and the painted arc accept
      // up to two.
      int hit = graphics_arc_hittest(g, x, y, width, height, thickness, start, fminf(sweep, 360),
                                     stroke_width, round_caps ? 1 : 0);
      if (hit != 0) g->current_hit = HitColor(brush, stroke);
    } else {
      int result =
          TrackArc(g, x, y, width, height, thickness, start, fminf(sweep, 720), stroke, round_caps);
      if (result != 0) return result;
    }
  }
  if (!Drawing(g)) return 0;
  if (sweep > 720) sweep = 720;
  // The engine's angles lie a quarter turn behind the caller's: start 0 becomes -90 and then 270.
  // The measuring helpers above take the caller's angle, so the shift must stay below them.
  float from = fmodf(start - 90, 360);
  if (from < 0) from += 360;
  Graphics::Arc arc{GfxRect{x, y, x + width, y + height}, from, sweep, thickness,
                    round_caps ? 1 : 0};
  return DrawElement(engine, opacity, brightness, brush, stroke, paint_order,
                     [&] { return engine->drawArc(arc); });
}

int draw_graphics_path(void* graphics, const GLPathData* path, float opacity, float brightness,
                       const GfxBrush* brush, const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || path == nullptr || path->header == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  const float* b = path->header->bounds;
  // Written as negated comparisons so that NaN bounds are turned away together with reversed ones.
  // Such a path counts as empty, not as an error; a box of zero width or height passes.
  if (!(b[0] <= b[2]) || !(b[1] <= b[3])) return 0;
  if (Measuring(g)) {
    // The outline's bounds with the stroke and its miters.
    const float reach = Selecting(g) ? 0 : StrokeReach(stroke, kMiterLimit);
    int result = graphics_process_elem_bounding_box(
        g, b[0] - reach, b[1] - reach, b[2] - b[0] + 2 * reach, b[3] - b[1] + 2 * reach);
    if (result != 0) return result;
  }
  if (!Drawing(g) || opacity == 0) return 0;
  return DrawElement(engine, opacity, brightness, brush, stroke, paint_order,
                     [&] { return engine->drawPath(*path); });
}

int draw_graphics_texture(void* graphics, float x, float y, float width, float height,
                          float opacity, float brightness, uint32_t brush_color, int pixel_width,
                          int pixel_height, GfxTextureFormat format, uint32_t format_word,
                          int row_bytes, const void* pixels, int source_x, int source_y,
                          int source_width, int source_height, uint64_t* asset) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || pixels == nullptr || row_bytes <= 0) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (Measuring(g)) {
    int result = graphics_process_elem_bounding_box(g, x, y, width, height);
    if (result != 0) return result;
  }
  if (!Drawing(g) || opacity == 0) return 0;
  Graphics::Asset texture{};
  // asset is both input and output. It is cleared once the handle is taken over, so a failure
  // below leaves 0 and not a stale handle. The returns above leave it untouched, so a pass that
  // only measures keeps the remembered texture.
  if (asset != nullptr) {
    if (*asset != 0) texture = Graphics::Asset::FromHandle(*asset);
    *asset = 0;
  }
  // A texture handed in is deleted here, because the caller's handle is already 0 and nothing else
  // would release it.
  if (!engine->isSupportedFormat(format)) {
    if (texture.kind != kGfxAssetNone) engine->deleteAsset(texture);
    glueLogPrint(__FILE__, __LINE__, 3, nullptr, "Unsupported textureformat: %08x (%s)",
                 static_cast<unsigned>(format_word),
                 gfxPrintTextureFormat(format.color, format.alpha, format.encoding));
    return kPruliNotSupported;
  }
  // A valid texture is used again without looking at pixels, so changed pixels need a new handle
  // or a handle of 0.
  if (texture.kind == kGfxAssetNone || !engine->isAssetValid(texture)) {
    if (engine->createTexture(pixel_width, pixel_height, row_bytes, GfxTextureTypePixels, format,
                              pixels, 0, 0, 0, &texture) != 0) {
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  GfxBrush brush = SolidBrush(brush_color);
  Graphics::TextureInfo info{GfxRect{x, y, x + width, y + height},
                             source_x,
                             source_y,
                             source_x + source_width,
                             source_y + source_height,
                             texture};
  int result = DrawElement(engine, opacity, brightness, &brush, nullptr, GfxPaintOrderFillFirst,
                           [&] { return engine->drawTexture(info); });
  // The texture goes back to the caller even if the draw failed, and the caller then owns it.
  // Without an asset pointer it is deleted here, after the element has been closed.
  if (asset != nullptr) {
    *asset = Graphics::Asset::MakeHandle(texture);
  } else {
    engine->deleteAsset(texture);
  }
  return result;
}

int draw_graphics_surface(void* graphics, uint64_t surface, uint64_t mask, float width,
                          float height) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr) return PRULI_REPORT(kPruliInvalid);
  gfxengine* engine = Engine(g);
  if (engine == nullptr) return 0;
  if (Measuring(g)) {
    // The surface is measured as the whole viewport from the origin, whatever width and height
    // say.
    int result = graphics_process_elem_bounding_box(g, 0, 0, static_cast<float>(g->viewport[0]),
                                                    static_cast<float>(g->viewport[1]));
    if (result != 0) return result;
  }
  if (!Drawing(g)) return 0;
  // The mask is engine state and not part of the element, so it must be set before the element is
  // opened.
  if (engine->setMask(Graphics::Asset::FromHandle(mask)) != 0) return PRULI_REPORT(kPruliInvalid);
  GfxBrush brush = SolidBrush(0xFFFFFFFFu);
  Graphics::TextureInfo info{GfxRect{0, 0, width, height},
                             0,
                             0,
                             static_cast<int32_t>(width),
                             static_cast<int32_t>(height),
                             Graphics::Asset::FromHandle(surface)};
  int result = DrawElement(engine, 1, 1, &brush, nullptr, GfxPaintOrderFillFirst,
                           [&] { return engine->drawTexture(info); });
  // Cleared whether or not the draw succeeded; otherwise the mask would also apply to later
  // elements.
  engine->setMask(Graphics::Asset{});
  return result;
}

// Accepts any pointer, even null, and reports success without measuring or painting.
int draw_graphics_error(void* graphics) {
  (void)graphics;
  return 0;
}

}  // extern "C"
