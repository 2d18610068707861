// Shaped text runs through the graphics layer: straight, right to left,
// letter-spaced and underlined, or on a circle (warped as one element, or
// glyph by glyph).
#include "graphics/graphics_text.h"

#include <math.h>

#include "gl/gfx.h"
#include "graphics/graphics.h"
#include "graphics/graphics_record.h"
#include "log/log.h"
#include "text/text_utils.h"

// Draws a shaped run by walking its iterator once, moving a pen by each glyph's advance and
// handing the glyphs to the engine inside an element. If nothing would be painted, the walk only
// measures, so the caller still gets the advance. The circular variant turns pen distance into an
// angle and picks one of three ways to place glyphs, depending on the font and the style. Both
// variants save the engine state, move the origin, draw the underline after the text and then
// restore.
extern "C" void graphics_text_function(void) {}

using graphics_detail::Drawing;
using graphics_detail::Engine;
using graphics_detail::Record;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kRightToLeft = 1u << 2;
constexpr uint32_t kUnderline = 1u << 3;
// Asks for the run to be bent as one element; it has no effect on atlas fonts or fonts with
// colour.
constexpr uint32_t kWarping = 1u << 27;

// The weight sits in ten bits from bit 7 up. 700 and above doubles the line, except 1023, the
// value with all ten bits set, which keeps the thin one.
float UnderlineThickness(uint32_t style) {
  uint32_t weight = (style >> 7) & 1023u;
  return weight >= 700 && weight != 1023 ? 2.0f : 1.0f;
}

bool Paints(GraphicsRecord* g, float opacity, const GfxBrush* brush, const GfxStroke* stroke) {
  return Drawing(g) && opacity != 0 && (gfxIsBrushDrawable(brush) || gfxIsStrokeDrawable(stroke));
}

// The pen's travel over the run without drawing.
float Measure(lineruniterator* it, float direction, float spacing) {
  // Follows the same steps as the straight drawing loop: a hidden character adds no advance of its
  // own but still adds the spacing. The iterator is used up afterwards.
  float pen = 0;
  while (const textshape* s = lineruniterator_get_next_shape(it)) {
    if (!is_hidden_unicode(s->unicode)) pen += direction * s->x_advance;
    pen += direction * spacing;
  }
  return pen;
}

// Horizontal centre of a glyph from its metrics.
float Centre(gfxfont* font, const textshape* s) {
  GfxGlyphMetrics m{};
  // Without metrics the middle of the advance serves as the centre.
  if (font->getGlyphMetrics(s->glyph_index, &m) != 0) return s->x_advance / 2;
  return m.bearingX + m.width / 2;
}

}  // namespace

namespace graphics_detail {

int DrawUnderline(GraphicsRecord* g, float pen, float spacing, uint32_t style, float opacity,
                  float brightness, const GfxBrush* brush, const GfxStroke* stroke,
                  int paint_order) {
  if ((style & kUnderline) == 0 || pen == 0) return 0;
  bool rtl = (style & kRightToLeft) != 0;
  // The spacing after the last glyph is not underlined: a pen of 105 with spacing 5 gives a width
  // of 100 from 0. Right to left, a pen of -105 gives 101 from -100, ending one unit right of the
  // origin.
  float width = rtl ? -(pen - 1 + spacing) : pen - spacing;
  float left = rtl ? 1 - width : 0;
  return draw_graphics_rect(g, left, 2, 0, 0, width, UnderlineThickness(style), opacity, brightness,
                            brush, stroke, paint_order);
}

}  // namespace graphics_detail

int draw_graphics_shaped_text(void* graphics, gfxfont* font, lineruniterator* it, float x, float y,
                              uint32_t style, float letter_spacing, float line_offset,
                              float* out_advance, float opacity, float brightness,
                              const GfxBrush* brush, const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || font == nullptr || it == nullptr || out_advance == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  bool rtl = (style & kRightToLeft) != 0;
  float direction = rtl ? -1.0f : 1.0f;
  gfxengine* engine = Engine(g);
  if (engine == nullptr || !Paints(g, opacity, brush, stroke)) {
    *out_advance = x + Measure(it, direction, letter_spacing);
    return 0;
  }
  engine->save();
  engine->translate(x, y + line_offset, 0);
  float pen = 0;
  int result = 0;
  {
    GfxScopedDraw element(engine);
    if (element.begin(Graphics::Properties{opacity, brightness}, brush, stroke, font,
                      paint_order) != 0) {
      result = PRULI_REPORT(kPruliInvalid);
    }
    // The loop runs on after a failure without drawing, so the pen still ends at the full advance.
    while (const textshape* s = lineruniterator_get_next_shape(it)) {
      if (!is_hidden_unicode(s->unicode)) {
        // Glyphs are placed by their left edge, so right to left the pen moves first. Advances of
        // 10 and 8 put them at -10 and -18, against 0 and 10 from left to right.
        if (rtl) pen -= s->x_advance;
        if (result == 0 && !element.skip() && engine->drawGlyph(pen, 0, s->glyph_index) != 0) {
          result = PRULI_REPORT(kPruliInvalid);
        }
        if (!rtl) pen += s->x_advance;
      }
      pen += direction * letter_spacing;
    }
    // Closing here, before the underline, matters because the underline is drawn as a rectangle of
    // its own. An earlier failure is kept over one from closing.
    if (element.end() != 0 && result == 0) result = PRULI_REPORT(kPruliInvalid);
  }
  *out_advance = x + pen;
  if (result == 0) {
    result = graphics_detail::DrawUnderline(g, pen, letter_spacing, style, opacity, brightness,
                                            brush, stroke, paint_order);
  }
  engine->restore();
  return result;
}

int draw_graphics_shaped_text_arc(void* graphics, gfxfont* font, lineruniterator* it, float cx,
                                  float cy, float radius, float start, uint32_t style,
                                  float letter_spacing, float line_offset, float* in_out_advance,
                                  float opacity, float brightness, const GfxBrush* brush,
                                  const GfxStroke* stroke, int paint_order) {
  GraphicsRecord* g = Record(graphics);
  if (g == nullptr || font == nullptr || it == nullptr || in_out_advance == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  (void)line_offset;
  bool rtl = (style & kRightToLeft) != 0;
  float direction = rtl ? -1.0f : 1.0f;
  gfxengine* engine = Engine(g);
  if (engine == nullptr || !Paints(g, opacity, brush, stroke)) {
    *in_out_advance += Measure(it, direction, letter_spacing);
    return 0;
  }
  float r = radius;
  // A radius near zero would make the division below blow up, so it becomes 1.
  if (fabsf(r) < 0.00001f) {
    r = 1;
  } else if (r < -1) {
    r += 1;
  }
  // Moves from the given point to the circle's centre. For a positive radius the given point is
  // then the top of the circle, where a start of 0 puts the baseline.
  cy += r;
  // A radius of about 57.3 gives one degree per unit. A negative radius makes this negative, so
  // the text runs the other way round.
  float k = 180.0f / (r * kPi);  // degrees per unit of advance
  // The incoming advance continues an earlier run on the same circle.
  float from = start + k * *in_out_advance;
  float pen = 0;
  int result = 0;
  engine->save();
  engine->translate(cx, cy, 0);
  if (font->isAtlas()) {
    // Bitmap glyphs one by one, each turned to its place on the circle.
    while (const textshape* s = lineruniterator_get_next_shape(it)) {
      if (is_hidden_unicode(s->unicode)) continue;
      float c = Centre(font, s) * direction;
      // A one-glyph iterator lets the atlas routine draw a single glyph; its run has to be entered
      // before the call.
      lineruniterator one;
      lineruniterator_init(&one, s, 1, 0);
      lineruniterator_get_next_run(&one);
      float ignored = 0;
      engine->save();
      // Turns to the angle of the glyph's centre. Drawing at -c and -r then puts that centre on
      // the turned axis, one radius from the middle.
      engine->rotate(from + k * (c + pen * direction), 0, 0, 1);
      if (result == 0) {
        // The underline bit is removed because the whole run gets one arc further down.
        result =
            draw_graphics_atlas_text(g, font, &one, -c, -r, style & ~kUnderline, 0, 0, &ignored,
                                     opacity, brightness, brush, stroke, paint_order);
      }
      engine->restore();
      // In this function the pen counts upward in both directions, and the sign is applied where
      // it is used.
      pen += s->x_advance + letter_spacing;
    }
  } else {
    // The warper outlives the element: its glyphs are drawn through it when
    // the element ends.
    GfxCircularGlyphWarper warper(r, 0, (from - 90) * kPi / 180.0f);
    GfxScopedDraw element(engine);
    if ((style & kWarping) != 0 && !font->hasColor()) {
      if (element.begin(Graphics::Properties{opacity, brightness}, brush, stroke, font, 2, &warper,
                        paint_order) != 0) {
        result = PRULI_REPORT(kPruliInvalid);
      }
      while (const textshape* s = lineruniterator_get_next_shape(it)) {
        if (is_hidden_unicode(s->unicode)) continue;
        // Right to left, the left edge lies a full advance beyond the pen, on the negative side.
        float at = rtl ? -(pen + s->x_advance) : pen;
        if (result == 0 && !element.skip() && engine->drawGlyph(at, 0, s->glyph_index) != 0) {
          result = PRULI_REPORT(kPruliInvalid);
        }
        pen += s->x_advance + letter_spacing;
      }
    } else {
      if (element.begin(Graphics::Properties{opacity, brightness}, brush, stroke, font, 0, nullptr,
                        paint_order) != 0) {
        result = PRULI_REPORT(kPruliInvalid);
      }
      while (const textshape* s = lineruniterator_get_next_shape(it)) {
        if (is_hidden_unicode(s->unicode)) continue;
        float c = Centre(font, s) * direction;
        if (rtl) c += s->x_advance;
        float a = (from + k * (c + pen * direction) - 90) * kPi / 180.0f;
        float sin_a = sinf(a), cos_a = cosf(a);
        // The first two values are the glyph's rotation and the next two its origin. At the top of
        // the circle the angle is -90 degrees, which gives 1, 0 and the origin (-c, -r): upright,
        // with its centre above the middle.
        if (result == 0 && !element.skip() &&
            engine->drawGlyph(-sin_a, cos_a, c * sin_a + r * cos_a, r * sin_a - c * cos_a,
                              s->glyph_index) != 0) {
          result = PRULI_REPORT(kPruliInvalid);
        }
        pen += s->x_advance + letter_spacing;
      }
    }
    if (element.end() != 0 && result == 0) result = PRULI_REPORT(kPruliInvalid);
  }
  *in_out_advance += pen * direction;
  if (result == 0 && (style & kUnderline) != 0 && pen != 0) {
    float thickness = UnderlineThickness(style);
    // The line lies 2 units inside the baseline circle for a positive radius and outside it for a
    // negative one: r -49 with thickness 1 gives 52.
    float big = radius < 0 ? thickness - r + 2 : r - 2;
    float sweep = (pen - letter_spacing) * 360.0f / (2 * kPi * r);
    // A negative radius puts the run on the opposite side of the circle, hence the half turn.
    // Right to left, the arc starts one sweep earlier so that it ends where the text begins.
    float at = from + (radius < 0 ? 180 : 0) - (rtl ? sweep : 0);
    result = draw_graphics_arc(g, -big, -big, 2 * big, 2 * big, thickness, at, sweep, 0, opacity,
                               brightness, brush, stroke, paint_order);
  }
  engine->restore();
  return result;
}
