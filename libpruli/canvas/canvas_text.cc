// Text elements: line 0 of a layout placed by its alignment and direction,
// measured in the measuring modes and painted run by run in drawing mode.
#include "canvas/canvas_text.h"

#include <math.h>

#include "canvas/canvas_record.h"
#include "gl/gfx.h"
#include "glue/glue_host_bridge.h"
#include "graphics/graphics.h"
#include "graphics/graphics_text.h"
#include "log/log.h"
#include "text/fontspec.h"
#include "text/text_blob.h"

extern "C" void canvas_text_function(void) {}

using canvas_detail::Current;
using canvas_detail::GraphicsOf;
using canvas_detail::Record;
using canvas_detail::ToFloat;
using canvas_detail::UnsetOrInheritKeyword;

namespace {

constexpr float kPi = 3.14159265358979f;
// Modes that report geometry. They are tested apart from the drawing bit, so one call can measure,
// draw or do both.
constexpr uint8_t kMeasuring =
    kCanvasModeSelect | kCanvasModeTracking | kCanvasModeAriaLabel | kCanvasModeBoundingBox;

struct SpanPaint {
  float opacity, brightness;
  GfxBrush brush;
  GfxStroke stroke;
  int order;
};

// Resolves one span against the context. The element's opacity is combined with the context's
// first and then multiplied by the span's: 0x8000 times a span value of 0x80, widened to 0x8000,
// gives 0x4000. An undefined span opacity changes nothing.
int SpanToPaint(CanvasRecord* c, int32_t element_opacity, const CanvasTextSpan& span,
                SpanPaint* out) {
  int32_t opacity = get_canvas_opacity(c, kCanvasUndefinedKeyword, element_opacity);
  int32_t span_opacity = canvas_span_fixed(span.opacity);
  if (span_opacity != CANVAS_UNDEFINED) opacity = canvas_fixed_mul(opacity, span_opacity);
  out->opacity = ToFloat(opacity);
  out->brightness = ToFloat(get_canvas_brightness(c, canvas_span_fixed(span.brightness)));
  int32_t fill_opacity = canvas_span_fixed(span.fill_opacity);
  CanvasLength width{span.stroke_width, span.stroke_percent, span.stroke_flags & 1u};
  bool has_width = (span.stroke_flags & 1u) == 0;
  bool outline_only = has_width && span.stroke_color == static_cast<uint32_t>(CANVAS_UNDEFINED) &&
                      canvas_span_fixed(span.stroke_opacity) == CANVAS_UNDEFINED;
  if (outline_only) {
    // A width without stroke colour or opacity outlines the text in its
    // fill instead of filling it.
    out->brush = GfxBrush{};
    if (update_gfx_stroke(c, span.fill_color, fill_opacity, width, span.cap, 1, &out->stroke) !=
        0) {
      return kPruliInvalid;
    }
  } else {
    if (update_gfx_fill(c, span.fill_color, fill_opacity, &out->brush) != 0) return kPruliInvalid;
    if (update_gfx_stroke(c, span.stroke_color, canvas_span_fixed(span.stroke_opacity), width,
                          span.cap, 0, &out->stroke) != 0) {
      return kPruliInvalid;
    }
  }
  out->order =
      span.paint_order == kCanvasStroke ? GfxPaintOrderStrokeFirst : GfxPaintOrderFillFirst;
  return 0;
}

// What every run of a text element is drawn with.
struct Runs {
  CanvasRecord* c;
  gfxfontmanager* fonts;
  void* graphics;
  const textlayout* layout;
  int span_count;
  const CanvasTextSpan* spans;
  int32_t opacity;
  uint32_t style[2];
  float font_size, spacing;
  bool on_arc;
  float cx, cy, radius, start;
};

// The font whose run could not be drawn last: the engine says it once, not
// at every frame that draws the run.
const gfxfont* g_undrawable_font = nullptr;

// The pen past a run of shapes (from `from`, the run's first shape, to its
// end), in the line's direction.
float PassRun(lineruniterator from, float pen, float spacing, bool rtl) {
  // The iterator is a copy, so the caller's stays where it is. Advances of 10 and 12 with spacing
  // 1 take a right-to-left pen from 100 to 76.
  while (const textshape* s = lineruniterator_get_next_shape(&from))
    pen += (rtl ? -1 : 1) * (s->x_advance + spacing);
  return pen;
}

// Draws the runs of one line from the pen position on the baseline (on an
// arc: from the start angle); runs without a font are skipped. A run whose
// glyphs this engine cannot draw (a bitmap font it has no drawing for, a
// glyph image it cannot make) is left empty and the pen passes it: the rest
// of the line and of the frame is drawn.
int DrawRuns(const Runs& d, int line, float pen, float baseline) {
  lineruniterator it;
  if (textlayout_init_lineruniterator(d.layout, line, &it) != 0) return kPruliInvalid;
  // Distance covered on the arc, carried from run to run; the start angle itself stays fixed.
  float along = 0;
  while (lineruniterator_get_next_run(&it) != 0) {
    int index = lineruniterator_get_span_index(&it);
    // An index past the end falls back to the first span, so the callers make sure that there is
    // at least one.
    const CanvasTextSpan& span = d.spans[index < d.span_count ? index : 0];
    gfxfont* font = get_font(d.c->ctx, d.fonts, lineruniterator_get_font_id(&it), d.font_size,
                             d.style[0], d.style[1], 1);
    if (font == nullptr) {
      glueLogPrint(__FILE__, __LINE__, 3, nullptr, "Font not found");
      // Moves to the end of the run, so that the next step finds the following run and not the
      // rest of this one. The pen stays where it is: a run without a font takes no room.
      lineruniterator_go_to_last_shape(&it);
      continue;
    }
    SpanPaint paint;
    if (SpanToPaint(d.c, d.opacity, span, &paint) != 0) return kPruliInvalid;
    // Kept because the draw call moves both the iterator and the pen; PassRun() needs their values
    // from before.
    const lineruniterator run = it;
    const float start = pen;
    int result;
    if (d.on_arc) {
      result = draw_graphics_shaped_text_arc(
          d.graphics, font, &it, d.cx, d.cy, d.radius, d.start, d.style[0], d.spacing, 0, &along,
          paint.opacity, paint.brightness, &paint.brush, &paint.stroke, paint.order);
    } else if (font->isAtlas()) {
      result = draw_graphics_atlas_text(d.graphics, font, &it, pen, baseline, d.style[0], d.spacing,
                                        0, &pen, paint.opacity, paint.brightness, &paint.brush,
                                        &paint.stroke, paint.order);
    } else {
      result = draw_graphics_shaped_text(d.graphics, font, &it, pen, baseline, d.style[0],
                                         d.spacing, 0, &pen, paint.opacity, paint.brightness,
                                         &paint.brush, &paint.stroke, paint.order);
    }
    // On an arc the failure is not absorbed: PassRun() can only move a straight pen, so the call
    // ends with an error below.
    if (result != 0 && !d.on_arc) {
      if (g_undrawable_font != font) {
        glueLogPrint(__FILE__, __LINE__, 3, nullptr,
                     "Glyphs of font %d cannot be drawn (error %d): left out",
                     static_cast<int>(lineruniterator_get_font_id(&run)), result);
        g_undrawable_font = font;
      }
      // Counted from the saved start, since the failed call may have moved the pen part of the
      // way.
      pen = PassRun(run, start, d.spacing, (d.style[0] & kCanvasStyleRightToLeft) != 0);
      result = 0;
    }
    if (result != 0) return kPruliInvalid;
    lineruniterator_go_to_last_shape(&it);
  }
  return 0;
}

// Whether a line's shapes were shaped left to right (their paragraph's
// direction, 84): a line laid out right to left whose text is left to right
// is placed from its right end but drawn left to right.
bool ShapesLeftToRight(const textlayout* layout, int line) {
  textshape* shapes = nullptr;
  int count = 0;
  if (textlayout_get_line(layout, line, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, &shapes, &count) != 0 ||
      count == 0) {
    return false;
  }
  return shapes[0].direction == kTextDirectionLr;
}

// An absent width counts as 1, the width update_gfx_stroke() gives it. The result widens the
// measured boxes.
float WidestStroke(int span_count, const CanvasTextSpan* spans) {
  float widest = 0;
  for (int i = 0; i < span_count; ++i) {
    widest = fmaxf(widest, (spans[i].stroke_flags & 1u) != 0 ? 1 : spans[i].stroke_width);
  }
  return widest;
}

}  // namespace

// Span values have 8 fraction bits and the canvas 16, hence the factor 256: 0x80 becomes 0x8000,
// one half. The two special values are mapped first, as scaling would turn them into ordinary
// numbers.
int32_t canvas_span_fixed(int16_t value) {
  if (value == CANVAS_UNDEFINED_SHORT) return CANVAS_UNDEFINED;
  if (value == CANVAS_INHERIT_SHORT) return CANVAS_INHERIT;
  return static_cast<int32_t>(value) * 256;
}

// Splits text into stretches of one paint. A caller can start at position 0 and add the run length
// until it reaches text_end; index remembers the last span that held a position, so the next
// search goes on from there. With text_end 10 and one span from 2 to 6, the runs are 2, 4 and 4
// long, the outer two painted with the context's values.
int find_next_text_span(void* canvas, int visibility, int position, int text_end, int span_count,
                        const CanvasTextSpan* spans, int* index, int* out_run_length,
                        int32_t* out_opacity, uint32_t* out_fill, int32_t* out_brightness) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || spans == nullptr || index == nullptr || out_run_length == nullptr ||
      out_opacity == nullptr || out_fill == nullptr || out_brightness == nullptr || text_end <= 0 ||
      position < 0 || position >= text_end || *index < 0 || *index >= span_count) {
    return PRULI_REPORT(kPruliInvalid);
  }
  const CanvasTextSpan* held = nullptr;
  int end = text_end;
  int at = *index;
  // The step count ends the walk with an error when the next links form a loop.
  for (int steps = 0; at >= 0; ++steps) {
    if (at >= span_count || steps > span_count) return PRULI_REPORT(kPruliInvalid);
    const CanvasTextSpan& span = spans[at];
    if (position < span.start) {
      end = span.start;  // a gap before this span
      break;
    }
    if (position < span.start + span.length) {
      held = &span;
      end = span.start + span.length;
      if (span.next >= 0 && span.next < span_count && spans[span.next].start < end)
        end = spans[span.next].start;
      *index = at;
      break;
    }
    at = span.next;
  }
  if (end > text_end) end = text_end;
  *out_run_length = end - position;
  // In a gap these stay undefined, which resolves to the context's own values.
  int32_t opacity = CANVAS_UNDEFINED, fill_opacity = CANVAS_UNDEFINED,
          brightness = CANVAS_UNDEFINED;
  uint32_t fill = static_cast<uint32_t>(CANVAS_UNDEFINED);
  if (held != nullptr) {
    opacity = canvas_span_fixed(held->opacity);
    fill_opacity = canvas_span_fixed(held->fill_opacity);
    brightness = canvas_span_fixed(held->brightness);
    fill = held->fill_color;
  }
  *out_opacity = get_canvas_opacity(c, visibility, opacity);
  *out_fill = get_canvas_fill(c, fill, fill_opacity);
  *out_brightness = get_canvas_brightness(c, brightness);
  return 0;
}

int get_canvas_textarc_bounding_box(void* canvas, float cx, float cy, float radius, float start,
                                    float end, float ascent, float descent, float stroke_width) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  // A negative radius makes the angle run backwards; the box needs the smaller angle first.
  if (end < start) {
    float swap = start;
    start = end;
    end = swap;
  }
  // The ring the glyphs lie in: radius 70, ascent 26, descent 7 and stroke 1 give 96.5 outside and
  // 62.5 inside. Inside stops at 0 when the descent is larger than the radius.
  float outer = fabsf(radius) + ascent + stroke_width / 2;
  float inner = fmaxf(0, fabsf(radius) - descent - stroke_width / 2);
  // Selecting tests the ring itself, which is tighter than its bounding box, and skips the box.
  if ((c->mode & kCanvasModeSelect) != 0) {
    graphics_textarc_hittest(graphics, cx, cy, start, end, outer, inner);
    return 0;
  }
  // Brings the angle into 0 to 360: -60 becomes 300. The inner fmodf() keeps the sign, hence the
  // added turn.
  int first = static_cast<int>(floorf(fmodf(fmodf(start, 360) + 360, 360)));
  GfxRect box;
  int result = graphics_circ_arc_bounding_box(
      cx, cy, first, first + static_cast<int>(ceilf(end - start)), outer, inner, 0, &box);
  if (result != 0) return result;
  return canvas_process_elem_bounding_box(c, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
}

// Works in a fixed order: place the line, move the flow or the arc angle, check plane and layer,
// measure, draw. The flow moves before the checks, so an element on a plane that is not drawn
// still takes its room, while display none or discard returns earlier and takes none.
int draw_canvas_shaped_text(void* canvas, gfxfontmanager* fonts, int32_t plane, int16_t layer,
                            CanvasLength x, CanvasLength y, CanvasLength width,
                            CanvasLength max_width, CanvasLength line_offset, CanvasLength radius,
                            CanvasLength start, int display, int32_t opacity, const uint32_t* style,
                            int alignment, int overflow, int span_count,
                            const CanvasTextSpan* spans, const textlayout* layout) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* context = Current(c);
  int d = UnsetOrInheritKeyword(display) ? context->display : (display & 0xFF);
  if (d == kCanvasDiscard || d == kCanvasNone) return 0;
  int lines = 0, truncated = 0;
  if (textlayout_get_info(layout, nullptr, nullptr, nullptr, &truncated, &lines) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // An empty layout is no error and may come without spans, so this precedes the span check.
  if (lines == 0) return 0;
  if (span_count <= 0 || spans == nullptr) return PRULI_REPORT(kPruliInvalid);
  float font_size = 0, line_width = 0, line_advance = 0, baseline = 0, top = 0, bottom = 0;
  int spacing = 0, direction = 0;
  if (textlayout_get_line(layout, 0, &font_size, &spacing, &line_width, &line_advance, &baseline,
                          &top, &bottom, &direction, nullptr, nullptr, nullptr) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  bool rtl = direction == kCanvasRightToLeft;
  float ascent = baseline - top, descent = bottom - baseline;
  float w = is_canvas_length_absent(width) ? line_width : resolve_canvas_length(c, width, 0);
  if (!is_canvas_length_absent(max_width)) w = fminf(w, resolve_canvas_length(c, max_width, 0));
  float ex = resolve_canvas_length(c, x, 0), ey = resolve_canvas_length(c, y, 1);
  if ((x.flags & kCanvasLengthRelative) != 0) ex += context->flow[0];
  if ((y.flags & kCanvasLengthRelative) != 0) ey += context->flow[1];
  float by = ey + baseline + resolve_canvas_length(c, line_offset, 1);

  // Where the pen starts (origin) and where the next element follows (d).
  int align = alignment & 0xFF;
  // With ex 200 and w 100, left to right, start puts the pen at 200 and the next element at 301,
  // middle gives 150 and 250.5, end gives 100 for both. Right to left the pen starts at the right
  // edge instead: start gives 200 and 99, end 300 for both.
  float origin, advance_to;
  if (align == kCanvasMiddle) {
    origin = rtl ? ex + w / 2 : ex - w / 2;
    advance_to = rtl ? -w / 2 : (w + 1) / 2;
  } else if (align == kCanvasEnd) {
    origin = rtl ? ex + w : ex - w;
    advance_to = rtl ? w : -w;
  } else {
    origin = ex;
    advance_to = rtl ? -1 - w : w + 1;
  }
  bool on_arc = !is_canvas_length_absent(radius);
  float r = on_arc ? resolve_canvas_length(c, radius, 0) : 0;
  float from = 0;
  if (on_arc) {
    if (!is_canvas_length_absent(start)) {
      // Percent refers to a full turn and is added to the degrees: 25 percent is 90.
      from = start.percent * 360.0f / 100.0f + start.value;
      if ((start.flags & kCanvasLengthRelative) != 0) from += context->arc_angle;
    }
    // Degrees per unit of length along the arc, about 0.82 at radius 70. A radius near zero counts
    // as 1 to keep the division finite.
    float k = fabsf(r) < 0.00001f ? 180.0f / kPi : 180.0f / (kPi * r);
    // Set before from is shifted, because advance_to is measured from the anchor and not from the
    // pen.
    context->arc_angle = from + advance_to * k;
    from += (origin - ex) * k;
  } else {
    context->flow[0] = ex + advance_to;
    // The vertical flow takes the baseline, not the bottom of the line.
    context->flow[1] = by;
  }

  float stroke_width = WidestStroke(span_count, spans);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (is_canvas_element_drawable(c, plane) == 0 || is_canvas_layer_drawable(c, layer) == 0)
    return 0;

  if ((c->mode & kMeasuring) != 0) {
    if (on_arc) {
      float k = 180.0f / (kPi * (fabsf(r) < 0.00001f ? 1 : r));
      get_canvas_textarc_bounding_box(c, ex, ey + r, r, from, from + w * k, ascent, descent,
                                      stroke_width);
    } else {
      float left = rtl ? origin - w : origin;
      canvas_process_elem_bounding_box(c, left - stroke_width / 2, by - ascent - stroke_width / 2,
                                       w + stroke_width, ascent + descent + stroke_width);
    }
  }
  if ((c->mode & kCanvasModeDrawing) == 0) return 0;

  uint32_t text_style = style != nullptr ? style[0] : context->style[0];
  uint32_t text_style_high = style != nullptr ? style[1] : context->style[1];
  // The direction comes from the layout; a bit in the caller's style must not override it.
  text_style &= ~uint32_t{kCanvasStyleRightToLeft};
  float pen = origin;
  if (rtl && !on_arc && ShapesLeftToRight(layout, 0)) {
    // Drawn left to right after all, so the pen goes to the left end: origin 380 and an advance of
    // 60 give 320.
    pen = origin - line_advance;
  } else if (rtl) {
    text_style |= kCanvasStyleRightToLeft;
  }
  Runs runs{c,          fonts,
            graphics,   layout,
            span_count, spans,
            opacity,    {text_style, text_style_high},
            font_size,  static_cast<float>(spacing),
            on_arc,     ex,
            ey,         r,
            from};
  if (DrawRuns(runs, 0, pen, by) != 0) return PRULI_REPORT(kPruliInvalid);
  // A line does not fit when the layout cut it or it is wider than the
  // width it is drawn in.
  bool fits = truncated == 0 && !(line_width > w + 0.5f);
  // The text has been drawn by now; the code tells the caller that it did not fit. The half unit
  // absorbs rounding: in a width of 100, 100.4 fits and 100.6 does not.
  return (overflow & 0xFF) == kCanvasError && !fits ? kPruliTooLarge : 0;
}

// Unlike the single-line element, this one draws every line, and the flow goes to the bottom right
// corner of the box whatever the text's size. That happens before the empty and visibility checks,
// so an empty text still takes its box.
int draw_canvas_shaped_textarea(void* canvas, gfxfontmanager* fonts, int32_t plane, int16_t layer,
                                CanvasLength x, CanvasLength y, CanvasLength width,
                                CanvasLength height, int vertical_alignment, int alignment,
                                int display, int32_t opacity, const uint32_t* style, int span_count,
                                const CanvasTextSpan* spans, const textlayout* layout) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || layout == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* context = Current(c);
  int d = UnsetOrInheritKeyword(display) ? context->display : (display & 0xFF);
  if (d == kCanvasDiscard || d == kCanvasNone) return 0;
  float bx = resolve_canvas_length(c, x, 0), by = resolve_canvas_length(c, y, 1);
  if ((x.flags & kCanvasLengthRelative) != 0) bx += context->flow[0];
  if ((y.flags & kCanvasLengthRelative) != 0) by += context->flow[1];
  float bw = fmaxf(0, resolve_canvas_length(c, width, 0)),
        bh = fmaxf(0, resolve_canvas_length(c, height, 1));
  context->flow[0] = bx + bw;
  context->flow[1] = by + bh;
  int lines = 0;
  float text_height = 0, font_size = 0;
  if (textlayout_get_info(layout, &font_size, nullptr, &text_height, nullptr, &lines) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (bw == 0 || bh == 0 || lines == 0) return 0;
  if (span_count <= 0 || spans == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (is_canvas_element_drawable(c, plane) == 0 || is_canvas_layer_drawable(c, layer) == 0)
    return 0;
  int vertical = vertical_alignment & 0xFF;
  float top = by;
  // Text taller than the box gives a negative rest: 140 in 100, centred, starts 20 above the box.
  if (vertical == kCanvasCenter) top += (bh - text_height) / 2;
  if (vertical == kCanvasAfter) top += bh - text_height;
  float stroke_width = WidestStroke(span_count, spans);
  if ((c->mode & kMeasuring) != 0) {
    canvas_process_elem_bounding_box(c, bx - stroke_width / 2, top - stroke_width / 2,
                                     bw + stroke_width, text_height + stroke_width);
  }
  if ((c->mode & kCanvasModeDrawing) == 0) return 0;
  Runs runs{c,
            fonts,
            graphics,
            layout,
            span_count,
            spans,
            opacity,
            {style != nullptr ? style[0] : context->style[0],
             style != nullptr ? style[1] : context->style[1]},
            font_size,
            0,
            false,
            0,
            0,
            0,
            0};
  int align = alignment & 0xFF;
  for (int line = 0; line < lines; ++line) {
    float line_width = 0, baseline = 0;
    int direction = 0, spacing = 0;
    if (textlayout_get_line(layout, line, nullptr, &spacing, &line_width, nullptr, &baseline,
                            nullptr, nullptr, &direction, nullptr, nullptr, nullptr) != 0) {
      return PRULI_REPORT(kPruliInvalid);
    }
    bool rtl = direction == kCanvasRightToLeft;
    // Left to right the pen starts at the text's left edge, right to left
    // at its right edge.
    float left = 0;
    // Start and end follow the line's direction, hence the comparison with rtl: end puts a
    // left-to-right line at the right edge and a right-to-left one at the left, start the other
    // way round. Middle in a width of 200 leaves a line of 80 at 60.
    if (align == kCanvasMiddle) {
      left = (bw - line_width) / 2;
    } else if ((align == kCanvasEnd) != rtl) {
      left = bw - line_width;
    }
    bool drawn_rtl = rtl && !ShapesLeftToRight(layout, line);
    // For that line at 60 the pen starts at 60 left to right and at 140 right to left, counted
    // from bx.
    float pen = bx + (drawn_rtl ? left + line_width : left);
    // A fresh copy per line keeps one line's spacing and direction bit out of the next.
    Runs line_runs = runs;
    line_runs.spacing = static_cast<float>(spacing);
    line_runs.style[0] &= ~uint32_t{kCanvasStyleRightToLeft};
    if (drawn_rtl) line_runs.style[0] |= kCanvasStyleRightToLeft;
    if (DrawRuns(line_runs, line, pen, top + baseline) != 0) return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}
