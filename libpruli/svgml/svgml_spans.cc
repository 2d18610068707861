// The paint spans of text elements: the element's own paint, then that of
// each tspan child holding part of its text.
#include "svgml/svgml_draw.h"

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_text.h"
#include "svgml/svgml_version.h"

// Turns a text record and its tspan children into an array of CanvasTextSpan entries linked by
// index through `next`. Entry 0 holds the paint of the text itself; a later entry starts from a
// tspan's raw paint and has its unset values filled in from entry 0. Unset marks therefore have to
// survive until that filling is done. The tspans are walked by element handle, and the walk
// releases those handles as it goes.
extern "C" void svgml_spans_function(void) {}

using namespace svgml_geometry;

namespace {

constexpr uint32_t kSpanOffset = 106;  // where the span starts in the text buffer
constexpr uint32_t kSpanLength = 108;
constexpr int16_t kUnsetShort = static_cast<int16_t>(0x8000);
constexpr int16_t kInheritShort = static_cast<int16_t>(0xC000);

// Both 0x8000 and 0xC000 count as unset, so either one makes a tspan take the element's value.
bool UnsetShort(int16_t v) { return v == kUnsetShort || v == kInheritShort; }
// The mask drops bit 30, so 0x80000000 and 0xC0000000 both compare equal to 0x80000000.
bool UnsetColour(uint32_t c) { return (c & 0xBFFFFFFFu) == 0x80000000u; }
bool UnsetKeyword(uint8_t k) { return (k & 0xBF) == 0x80; }

uint32_t Colour(svgml* view, uint32_t raw) {
  // An unset mark is passed through unresolved, otherwise Inherit could not tell that the colour
  // is missing.
  if (UnsetColour(raw)) return raw;
  uint32_t c = get_svgml_color(view, raw);
  return c < 0x1000000u ? c : CANVAS_COLOR_NONE;
}

// The paint of a record with the presentation group.
CanvasTextSpan PaintOf(svgml* view, const svgelement* e) {
  CanvasTextSpan span{};
  span.next = -1;
  span.brightness = Short(e, kOffBrightness);
  span.opacity = Short(e, kOffOpacity);
  span.fill_opacity = Short(e, kOffFillOpacity);
  span.fill_color = Colour(view, Word(e, kOffFill));
  span.stroke_color = Colour(view, Word(e, kOffStroke));
  span.stroke_opacity = Short(e, kOffStrokeOpacity);
  svgml_length sw = Length(e, kOffStrokeWidth);
  // The flag doubles as the unset mark of the stroke width: when it is 1 on a tspan, Inherit
  // replaces the flag, the absolute width and the percentage together.
  span.stroke_flags = IsAutoZero(sw) ? 1 : 0;
  span.stroke_width = sw.absolute;
  span.stroke_percent = sw.percent;
  span.cap = static_cast<uint8_t>(Enum(e, kOffLinecap));
  span.paint_order = static_cast<uint8_t>(Enum(e, kOffPaintOrder));
  return span;
}

// A tspan's unset values taken from the element's entry.
void Inherit(CanvasTextSpan* s, const CanvasTextSpan& base) {
  if (UnsetShort(s->brightness)) s->brightness = base.brightness;
  if (UnsetShort(s->opacity)) s->opacity = base.opacity;
  if (UnsetShort(s->fill_opacity)) s->fill_opacity = base.fill_opacity;
  if (UnsetShort(s->stroke_opacity)) s->stroke_opacity = base.stroke_opacity;
  if (UnsetColour(s->fill_color)) s->fill_color = base.fill_color;
  if (UnsetColour(s->stroke_color)) s->stroke_color = base.stroke_color;
  if (s->stroke_flags != 0) {
    s->stroke_flags = base.stroke_flags;
    s->stroke_width = base.stroke_width;
    s->stroke_percent = base.stroke_percent;
  }
  if (UnsetKeyword(s->cap)) s->cap = base.cap;
  if (UnsetKeyword(s->paint_order)) s->paint_order = base.paint_order;
}

}  // namespace

extern "C" int initialize_canvas_text_spans(svgml* view, uint32_t offset, const svgelement* record,
                                            CanvasTextSpan* spans, int capacity, int* out_count) {
  if (view == nullptr || record == nullptr || spans == nullptr || out_count == nullptr || capacity < 1 ||
      !Has(record, SVGML_CLASS_TEXT)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_count = 0;
  CanvasTextSpan& base = spans[0];
  if (Has(record, SVGML_CLASS_PRESENTATION)) {
    base = PaintOf(view, record);
  } else {
    base = CanvasTextSpan{};
    base.next = -1;
    // Without the presentation group there are no paint fields to read, so each value gets its
    // unset mark, and a tspan that inherits from this entry stays unset too.
    base.brightness = base.opacity = base.fill_opacity = base.stroke_opacity = kUnsetShort;
    base.fill_color = base.stroke_color = static_cast<uint32_t>(CANVAS_UNDEFINED);
    base.stroke_flags = 1;
    base.cap = base.paint_order = kCanvasUndefinedKeyword;
  }
  base.start = 0;
  base.length = 0x7FFF;
  *out_count = 1;
  // With no tspans allowed, or room for one entry only, entry 0 is the whole result.
  if (Short(record, kOffMaxTspans) <= 0 || capacity == 1) return 0;
  uint32_t element = get_xml_elem_handle(view, offset);
  if (element == 0) return PRULI_REPORT(kPruliInvalid);
  int count = 1;
  svgelement* child = nullptr;
  for (uint32_t span = get_next_tspan_elem(view, element, 0, &child); span != 0;) {
    int16_t start = Short(child, kSpanOffset), length = Short(child, kSpanLength);
    // An unset start ends the walk, as does a full array; a length of zero or less only skips that
    // one tspan.
    bool stop = start == kUnsetShort || count >= capacity;
    if (!stop && length > 0) {
      CanvasTextSpan s = base;
      if (!Has(child, SVGML_CLASS_PRESENTATION) || !Has(child, SVGML_CLASS_SPAN)) {
        // Reported; the entry keeps the element's paint.
        PRULI_REPORT(kPruliInvalid);
      } else {
        s = PaintOf(view, child);
        Inherit(&s, base);
      }
      s.start = start;
      s.length = length;
      s.next = -1;
      spans[count] = s;
      // Entry 1 has no tspan entry before it; entry 0 is linked to it after the loop.
      if (count > 1) spans[count - 1].next = static_cast<int16_t>(count);
      ++count;
    }
    // The following tspan is looked up from the current handle, so this has to happen before that
    // handle is deleted.
    uint32_t next = stop ? 0 : get_next_tspan_elem(view, element, span, &child);
    delete_xml_elem_handle(view, span);
    span = next;
  }
  // Entry 0 reaches over the whole text; the chain runs through the tspans.
  base.next = count > 1 ? 1 : -1;
  delete_xml_elem_handle(view, element);
  *out_count = count;
  return 0;
}
