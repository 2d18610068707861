// Paint state of the canvas: lengths and fixed-point products, planes and
// layers, opacity, brightness, fill and stroke colours and the engine
// brushes built from them.
#include <math.h>

#include "canvas/canvas.h"
#include "canvas/canvas_record.h"
#include "log/log.h"

// Works out what an element is painted with by merging its own values with those of the current
// context. Setters store planes, layers, opacity and colours in the context; the getters combine
// them with an element's values at drawing time, and undefined values fall back to the context.
// Colours travel as one word with the alpha in the top byte, which the update functions turn into
// engine brushes and strokes. Selection mode overrides this, so that fills count as opaque and
// strokes vanish whatever the paint says.
extern "C" void canvas_paint_function(void) {}

using canvas_detail::Current;
using canvas_detail::GraphicsOf;
using canvas_detail::Record;
using canvas_detail::UnsetOrInherit;
using canvas_detail::UnsetOrInheritKeyword;
using canvas_detail::UnsetOrInheritShort;

namespace {

constexpr int32_t kMaxBrightness = 255 * CANVAS_FIXED_ONE;

bool Selecting(const CanvasRecord* c) { return (c->mode & kCanvasModeSelect) != 0; }

// The element's factor times the context's value; undefined keeps the
// context's value, inherit squares it.
int32_t Product(int32_t context, int32_t element) {
  // Both markers are tested before multiplying, as they would otherwise be taken for numbers. A
  // context of 0.5 and an element of 0.5 give 0.25.
  if (element == CANVAS_UNDEFINED) return context;
  if (element == CANVAS_INHERIT) return canvas_fixed_mul(context, context);
  return canvas_fixed_mul(context, element);
}

bool IsCustom(uint32_t color) { return (color & 0xF0000000u) == CANVAS_COLOR_CUSTOM; }

// Colour and opacity as one word: the colour's low 24 bits and the alpha.
uint32_t Resolve(CanvasRecord* c, uint32_t color, int32_t opacity, uint32_t context_color,
                 int32_t context_opacity) {
  // The context's colour is put in first because it may itself be none or custom and has to pass
  // the tests below.
  if (UnsetOrInherit(static_cast<int32_t>(color))) color = context_color;
  if (UnsetOrInherit(opacity)) opacity = context_opacity;
  if (color == CANVAS_COLOR_NONE) return 0;
  if (IsCustom(color)) {
    const glue_custom_color* table = nullptr;
    int count = 0;
    // The result can be ignored: if no table is supplied, table stays null, get_canvas_color
    // refuses it and the paint becomes transparent.
    get_canvas_custom_colors(c, &table, &count);
    if (get_canvas_color(c, table, count, &color) != 0) return 0;
  }
  // The range must be 0 to 1 before the alpha is computed, or it would not fit the top byte. An
  // opacity of 0.5 gives 32768 * 255 / 65536, cut to 127.
  if (opacity > CANVAS_FIXED_ONE) opacity = CANVAS_FIXED_ONE;
  if (opacity < 0) opacity = 0;
  uint32_t alpha = static_cast<uint32_t>((static_cast<int64_t>(opacity) * 255) / CANVAS_FIXED_ONE);
  return (color & 0xFFFFFFu) | (alpha << 24);
}

GfxBrush Solid(uint32_t word) {
  GfxBrush brush{};
  // Zero alpha gives no brush at all instead of a transparent one. The word's lowest byte becomes
  // the first colour component.
  brush.type = (word >> 24) == 0 ? kGfxBrushNone : kGfxBrushSolid;
  brush.solid = GfxBrushSolid{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                              static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  return brush;
}

}  // namespace

extern "C" {

int32_t canvas_fixed_mul(int32_t a, int32_t b) {
  // The product needs 64 bits before it is scaled back: 1.5 * 0.5 is 98304 * 32768 / 65536 =
  // 49152, or 0.75. Results out of range stop at plus or minus INT32_MAX, so INT32_MIN is never
  // returned.
  int64_t product = (static_cast<int64_t>(a) * b) / CANVAS_FIXED_ONE;
  if (product > INT32_MAX) return INT32_MAX;
  if (product < -INT32_MAX) return -INT32_MAX;
  return static_cast<int32_t>(product);
}

// Kept out of line: inlined into conditional code, the Cortex-M compiler
// emits a predicated fixed-point conversion that its assembler refuses.
__attribute__((noinline)) float canvas_fixed_to_float(int32_t fixed) {
  return static_cast<float>(fixed) / 65536.0f;
}

int is_canvas_length_absent(CanvasLength length) {
  // The flag alone is not enough: a length that carries it but has a value or a percentage counts
  // as given.
  return (length.flags & kCanvasLengthAbsent) != 0 && fabsf(length.value) < 0.00001f &&
         fabsf(length.percent) < 0.00001f;
}

float resolve_canvas_length(void* canvas, CanvasLength length, int axis) {
  if (canvas == nullptr) return length.value;
  const CanvasContext* e = Current(Record(canvas));
  float base = axis == 0 ? e->width : (axis == 1 ? e->height : e->depth);
  // 5 percent plus 3 in a context 400 wide gives 23. Flags are not looked at, so callers must test
  // for an absent length beforehand.
  return base * length.percent / 100.0f + length.value;
}

int set_canvas_plane(void* canvas, int32_t plane) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Compared in 16 bits, so the marker is recognised whether it arrives as a short or widened to
  // 32 bits. It is stored as 0, which shares no bit with any mask.
  if (static_cast<uint16_t>(plane) == static_cast<uint16_t>(CANVAS_PLANE_NONE)) {
    Current(c)->plane = 0;
  } else if (!UnsetOrInheritShort(plane)) {
    Current(c)->plane = plane;
  }
  return 0;
}

int set_canvas_plane_mask(void* canvas, int32_t planes) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  c->plane_mask = planes;
  return 0;
}

int is_canvas_plane_visible(void* canvas, int32_t plane) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  if (static_cast<uint16_t>(plane) == static_cast<uint16_t>(CANVAS_PLANE_NONE)) return 0;
  // An element without a plane takes the context's, and plane 1 if that is unset too. Planes are
  // bits: with a mask of 3, plane 2 is visible and plane 4 is not.
  if (UnsetOrInheritShort(plane)) {
    plane = Current(c)->plane;
    if (UnsetOrInheritShort(plane)) plane = 1;
  }
  return (plane & c->plane_mask) != 0 ? 1 : 0;
}

int is_canvas_element_drawable(void* canvas, int32_t plane) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || is_canvas_plane_visible(c, plane) == 0) return 0;
  return (c->mode & kCanvasModeTracking) == 0 || c->element_tracking != 0 ? 1 : 0;
}

int set_canvas_layer(void* canvas, int16_t offset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Offsets add up: 1 and then 2 leave the context on layer 3.
  if (offset != CANVAS_UNDEFINED_SHORT)
    Current(c)->layer = static_cast<int16_t>(Current(c)->layer + offset);
  return 0;
}

int reset_canvas_layer(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  Current(c)->layer = 0;
  return 0;
}

int get_canvas_layer(void* canvas) {
  return canvas == nullptr ? 0 : Current(Record(canvas))->layer;
}

int set_canvas_rendering_layer(void* canvas, int layer) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || layer < 0 || layer > 32767) return PRULI_REPORT(kPruliInvalid);
  c->rendering_layer = static_cast<int16_t>(layer);
  return 0;
}

int get_canvas_rendering_layer(void* canvas) {
  return canvas == nullptr ? 0 : Record(canvas)->rendering_layer;
}

int is_canvas_layer_drawable(void* canvas, int16_t offset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  int layer = Current(c)->layer + (offset == CANVAS_UNDEFINED_SHORT ? 0 : offset);
  if ((c->mode & kCanvasModeTracking) != 0) return 1;
  // A layer is painted only while it is the one being rendered. Negative layers join the pass for
  // layer 0, since set_canvas_rendering_layer refuses negative numbers and they would otherwise
  // never appear. Tracking, handled above, measures all layers.
  return layer == c->rendering_layer || (layer < 0 && c->rendering_layer == 0) ? 1 : 0;
}

int set_canvas_color(void* canvas, int display, int visibility, int32_t brightness, int32_t opacity,
                     uint32_t fill_color, int32_t fill_opacity) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* e = Current(c);
  if (!UnsetOrInheritKeyword(display)) e->display = static_cast<uint8_t>(display);
  if (!UnsetOrInheritKeyword(visibility)) e->visibility = static_cast<uint8_t>(visibility);
  // Brightness and opacity multiply with the context, so two nested levels of 0.5 leave 0.25.
  // Display, visibility and the fill values replace what was there.
  if (brightness != CANVAS_UNDEFINED) e->brightness = Product(e->brightness, brightness);
  if (opacity != CANVAS_UNDEFINED) e->opacity = Product(e->opacity, opacity);
  if (!UnsetOrInherit(static_cast<int32_t>(fill_color))) e->fill_color = fill_color;
  if (!UnsetOrInherit(fill_opacity)) e->fill_opacity = fill_opacity;
  return 0;
}

int32_t get_canvas_opacity(void* canvas, int visibility, int32_t opacity) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  if (Selecting(c)) return CANVAS_FIXED_ONE;
  const CanvasContext* e = Current(c);
  if (UnsetOrInheritKeyword(visibility)) visibility = e->visibility;
  // The context stores the keyword in 8 bits, so the caller's value is cut to the same width
  // before comparing.
  if ((visibility & 0xFF) == kCanvasHidden) return 0;
  int32_t result = Product(e->opacity, opacity);
  return result > CANVAS_FIXED_ONE ? CANVAS_FIXED_ONE : result;
}

int32_t get_canvas_brightness(void* canvas, int32_t brightness) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  int32_t result = Product(Current(c)->brightness, brightness);
  if (result < 0) return 0;
  return result > kMaxBrightness ? kMaxBrightness : result;
}

uint32_t get_canvas_fill(void* canvas, uint32_t color, int32_t opacity) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  // Opaque white gives even an element without a fill a solid brush, so its whole shape can be
  // hit.
  if (Selecting(c)) return 0xFFFFFFFFu;
  const CanvasContext* e = Current(c);
  return Resolve(c, color, opacity, e->fill_color, e->fill_opacity);
}

uint32_t get_canvas_stroke(void* canvas, uint32_t color, int32_t opacity) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || Selecting(c)) return 0;
  const CanvasContext* e = Current(c);
  return Resolve(c, color, opacity, e->stroke_color, e->stroke_opacity);
}

int get_canvas_color(void* canvas, const glue_custom_color* table, int count, uint32_t* color) {
  (void)canvas;
  if (color == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!IsCustom(*color)) return 0;
  int index = static_cast<int>(*color & 0xFFu);
  // The masked index cannot be negative, so only the upper end is checked. On failure the colour
  // is set to 0 so that the custom marker does not remain in it.
  if (table == nullptr || index >= count) {
    *color = 0;
    return PRULI_REPORT(kPruliInvalid);
  }
  *color = table[index].color & 0xFFFFFFu;
  return 0;
}

int get_canvas_custom_colors(void* canvas, const glue_custom_color** out_table, int* out_count) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || out_table == nullptr || out_count == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  *out_table = nullptr;
  *out_count = 0;
  return glueGetCustomColors(c->ctx, out_table, out_count);
}

int update_gfx_fill(void* canvas, uint32_t color, int32_t opacity, GfxBrush* out_brush) {
  if (canvas == nullptr || out_brush == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_brush = Solid(get_canvas_fill(canvas, color, opacity));
  return 0;
}

int update_gfx_stroke(void* canvas, uint32_t color, int32_t opacity, CanvasLength width, int cap,
                      int use_fill, GfxStroke* out_stroke) {
  if (canvas == nullptr || out_stroke == nullptr) return PRULI_REPORT(kPruliInvalid);
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.cap = (cap & 0xFF) == kCanvasButt ? 0 : 1;
  stroke.width = is_canvas_length_absent(width) ? 1.0f : resolve_canvas_length(canvas, width, 0);
  // Written as a negation so that NaN becomes 0 as well as negative widths.
  if (!(stroke.width > 0)) stroke.width = 0;
  // With use_fill a stroke survives selection, because the fill word is then opaque white while
  // the stroke word is 0.
  uint32_t word = use_fill != 0 ? get_canvas_fill(canvas, color, opacity)
                                : get_canvas_stroke(canvas, color, opacity);
  stroke.brush = Solid(word);
  if ((word >> 24) == 0 || stroke.width == 0) stroke.kind = 0;
  *out_stroke = stroke;
  return 0;
}

int update_gfx_gradient(void* canvas, uint32_t color, int32_t opacity,
                        const CanvasGradient* gradient, float box_width, float box_height,
                        float width, float height, GfxBrush* out_brush) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || gradient == nullptr || out_brush == nullptr)
    return PRULI_REPORT(kPruliInvalid);
  uint32_t words[2];
  for (int i = 0; i < 2; ++i) {
    uint32_t stop =
        gradient->color[i] == static_cast<uint32_t>(CANVAS_UNDEFINED) ? color : gradient->color[i];
    int32_t stop_opacity =
        gradient->opacity[i] == CANVAS_UNDEFINED ? opacity : gradient->opacity[i];
    // An undefined stop takes the element's colour, and the context's if that is undefined too. In
    // selection both words come back equal, so the result is a solid brush.
    words[i] = get_canvas_fill(c, stop, stop_opacity);
  }
  // The points against the gradient box, then rescaled about the centre
  // onto the drawn size.
  const CanvasLength* lengths[4] = {&gradient->x0, &gradient->y0, &gradient->x1, &gradient->y1};
  float points[4];
  for (int i = 0; i < 4; ++i) {
    float box = (i % 2 == 0) ? box_width : box_height;
    float drawn = (i % 2 == 0) ? width : height;
    float v;
    if (is_canvas_length_absent(*lengths[i])) {
      v = i < 2 ? 0 : box;
    } else {
      // Percentages refer to the gradient box and not to the context, so resolve_canvas_length
      // cannot be used.
      v = box * lengths[i]->percent / 100.0f + lengths[i]->value;
    }
    if (v < 0) v = 0;
    if (v > box) v = box;
    // A point at 25 in a box of 100 drawn at 200 moves to 100 + 200 * (0.25 - 0.5) = 50. An empty
    // box is left out to avoid dividing by 0.
    if (fabsf(drawn - box) >= 0.00001f && box > 0) v = drawn / 2 + drawn * (v / box - 0.5f);
    points[i] = v;
  }
  GfxBrush brush{};
  bool same_points = points[0] == points[2] && points[1] == points[3];
  // Equal colours or a single point leave nothing to blend, so the second stop is used as a solid
  // brush and the type is not examined.
  if (words[0] != words[1] && !same_points) {
    int type = gradient->type & 0xFF;
    if (type == kCanvasRadial) {
      brush.type = kGfxBrushRadialGradient;
    } else if (type == kCanvasLinear || type == kCanvasUndefinedKeyword) {
      brush.type = kGfxBrushLinearGradient;
    } else {
      return PRULI_REPORT(kPruliNotSupported);
    }
    brush.gradient = GfxBrushGradient{points[0],
                                      points[1],
                                      points[2],
                                      points[3],
                                      static_cast<uint8_t>(words[0]),
                                      static_cast<uint8_t>(words[0] >> 8),
                                      static_cast<uint8_t>(words[0] >> 16),
                                      static_cast<uint8_t>(words[0] >> 24),
                                      static_cast<uint8_t>(words[1]),
                                      static_cast<uint8_t>(words[1] >> 8),
                                      static_cast<uint8_t>(words[1] >> 16),
                                      static_cast<uint8_t>(words[1] >> 24)};
    // One transparent stop is a fade and still painted; only two of them remove the brush.
    if ((words[0] >> 24) == 0 && (words[1] >> 24) == 0) brush.type = kGfxBrushNone;
  } else {
    brush = Solid(words[1]);
  }
  *out_brush = brush;
  return 0;
}

int free_canvas_asset(void* canvas, uint64_t asset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  // Without a graphics object there is nothing to free, so 0 means success here, whereas in
  // is_canvas_asset_valid the same 0 means not valid.
  return graphics == nullptr ? 0 : free_graphics_asset(graphics, asset);
}

int is_canvas_asset_valid(void* canvas, uint64_t asset) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return 0;
  void* graphics = GraphicsOf(c);
  return graphics == nullptr ? 0 : is_graphics_asset_valid(graphics, asset);
}

}  // extern "C"
