// Shape elements through the canvas: geometry resolved against the current
// context, flow positions moved on, and the element handed to the graphics
// layer in whatever mode it is in.
#include <math.h>

#include "canvas/canvas.h"
#include "canvas/canvas_particles.h"
#include "canvas/canvas_record.h"
#include "gl/gfx.h"
#include "log/log.h"

// Turns shape, image and surface requests into graphics-layer calls. A shape call checks its
// arguments, stops if its display keyword hides it, resolves its geometry against the current
// context and moves the flow position; only then does it work out paint and whether to draw. That
// order matters, because relative coordinates read the flow position that Flow then overwrites.
// Plain and gradient variants share RectWith and ArcWith, where a null gradient means the plain
// fill. Resolve gathers the paint state and signals "nothing to paint" through a flag, not through
// its result.
extern "C" void canvas_draw_function(void) {}

using canvas_detail::Current;
using canvas_detail::GraphicsOf;
using canvas_detail::Record;
using canvas_detail::ToFloat;
using canvas_detail::UnsetOrInheritKeyword;

namespace {

// Circle radii below this, and line ends closer together than this on both axes, count as nothing
// to draw.
constexpr float kTiny = 0.00001f;

// What the common resolution gives a drawing call.
struct Element {
  void* graphics = nullptr;
  bool paint = false;  // whether the graphics layer is called at all
  float opacity = 1, brightness = 1;
  // Resolve puts the plain fill here first; a gradient call overwrites it afterwards.
  GfxBrush brush{};
  GfxStroke stroke{};
  int order = GfxPaintOrderFillFirst;
};

// Only display is tested here; visibility goes into the opacity that Resolve computes. Shapes
// return on a hidden display before they call Flow, so a hidden element takes no room and the next
// relative one starts where the last shown one ended.
bool Hidden(const CanvasContext* e, int display) {
  int d = UnsetOrInheritKeyword(display) ? e->display : (display & 0xFF);
  return d == kCanvasDiscard || d == kCanvasNone;
}

// A coordinate: relative ones start at the context's flow position.
float Coord(CanvasRecord* c, CanvasLength length, int axis) {
  // A relative length that resolves to 110 with the flow position at 30 gives 140.
  float v = resolve_canvas_length(c, length, axis);
  if ((length.flags & kCanvasLengthRelative) != 0) v += Current(c)->flow[axis];
  return v;
}

// Negative lengths become 0, and so does NaN because the comparison fails, so callers need only
// test for 0. The relative flag is not read: a size is never offset by the flow position.
float Size(CanvasRecord* c, CanvasLength length, int axis) {
  float v = resolve_canvas_length(c, length, axis);
  return v > 0 ? v : 0;
}

// The z flow position keeps its value.
void Flow(CanvasRecord* c, float x, float y) {
  Current(c)->flow[0] = x;
  Current(c)->flow[1] = y;
}

// Paint state and the drawing rule: plane, tracking, layer, opacity and,
// for shapes, a drawable brush or stroke. `gradient` replaces the fill.
int Resolve(CanvasRecord* c, int32_t plane, int16_t layer, const CanvasPaint* p, bool shape,
            Element* out) {
  // Returns 0 even when nothing is to be painted, so callers must look at paint as well. Failures
  // are reported here, which is why callers pass kPruliInvalid on without reporting it again.
  out->graphics = GraphicsOf(c);
  if (out->graphics == nullptr || p == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Kept as a fixed-point number so that the test against 0 below is exact; 0x8000 becomes 0.5 for
  // the graphics layer.
  int32_t opacity = get_canvas_opacity(c, p->visibility, p->opacity);
  out->opacity = ToFloat(opacity);
  out->brightness = ToFloat(get_canvas_brightness(c, p->brightness));
  if (update_gfx_fill(c, p->fill_color, p->fill_opacity, &out->brush) != 0)
    return PRULI_REPORT(kPruliInvalid);
  if (update_gfx_stroke(c, p->stroke_color, p->stroke_opacity, p->stroke_width, p->cap, 0,
                        &out->stroke) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // Any keyword other than stroke, the undefined one included, paints the fill first.
  out->order =
      (p->paint_order & 0xFF) == kCanvasStroke ? GfxPaintOrderStrokeFirst : GfxPaintOrderFillFirst;
  out->paint = is_canvas_element_drawable(c, plane) != 0 && opacity != 0 &&
               is_canvas_layer_drawable(c, layer) != 0;
  // Gradient calls pass shape as false because their final brush is not known yet: testing here
  // would drop an element whose plain fill is not drawable although its gradient is. They repeat
  // this test once the gradient is set. Lines pass false because only their stroke counts,
  // textures because they need neither.
  if (shape)
    out->paint =
        out->paint && (gfxIsBrushDrawable(&out->brush) || gfxIsStrokeDrawable(&out->stroke));
  return 0;
}

// A null gradient selects the plain fill. Geometry and flow come first, then the radii, then
// paint, so an empty rectangle still moves the flow position but costs no paint work.
int RectWith(CanvasRecord* c, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
             CanvasLength width, CanvasLength height, CanvasLength rx, CanvasLength ry,
             const CanvasPaint* paint, const CanvasGradient* gradient) {
  if (c == nullptr || paint == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (Hidden(Current(c), paint->display)) return 0;
  float ex = Coord(c, x, 0), ey = Coord(c, y, 1), w = Size(c, width, 0), h = Size(c, height, 1);
  Flow(c, ex + w, ey + h);
  if (w == 0 || h == 0) return 0;
  // A missing radius takes the other one.
  bool no_rx = is_canvas_length_absent(rx) != 0, no_ry = is_canvas_length_absent(ry) != 0;
  float erx = no_rx ? 0 : resolve_canvas_length(c, rx, 0),
        ery = no_ry ? 0 : resolve_canvas_length(c, ry, 1);
  // The resolved pixels are copied, not the percentage: an rx that resolves to 20 against the
  // width gives an ry of 20 whatever the height. With both radii missing both stay 0.
  if (no_rx) erx = ery;
  if (no_ry) ery = erx;
  // Each radius is limited to half its own side after the copy, so equal radii can end up
  // different: 30 on a 100 by 40 rectangle gives 30 across and 20 down. Negative radii become 0.
  erx = fmaxf(0, fminf(erx, w / 2));
  ery = fmaxf(0, fminf(ery, h / 2));
  Element e;
  if (Resolve(c, plane, layer, paint, gradient == nullptr, &e) != 0) return kPruliInvalid;
  if (gradient != nullptr) {
    // The gradient is laid out over the rectangle's own size, not the context's, and replaces the
    // brush from Resolve. An error is handed on unchanged.
    int result = update_gfx_gradient(c, paint->fill_color, paint->fill_opacity, gradient, w, h, w,
                                     h, &e.brush);
    if (result != 0) return result;
    e.paint = e.paint && (gfxIsBrushDrawable(&e.brush) || gfxIsStrokeDrawable(&e.stroke));
  }
  if (!e.paint) return 0;
  draw_graphics_rect(e.graphics, ex, ey, erx, ery, w, h, e.opacity, e.brightness, &e.brush,
                     &e.stroke, e.order);
  return 0;
}

// Works in two boxes: the element's own, which sets the flow position, and one enlarged by the
// alignment, which is drawn and carries the gradient. It also keeps the context's arc angle, so
// that a relative start continues from the previous arc.
int ArcWith(CanvasRecord* c, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
            CanvasLength width, CanvasLength height, CanvasLength thickness, int alignment,
            CanvasLength start, float sweep, const CanvasPaint* paint,
            const CanvasGradient* gradient) {
  if (c == nullptr || paint == nullptr) return PRULI_REPORT(kPruliInvalid);
  CanvasContext* context = Current(c);
  if (Hidden(context, paint->display)) return 0;
  float ex = Coord(c, x, 0), ey = Coord(c, y, 1), w = Size(c, width, 0), h = Size(c, height, 1);
  // A percentage thickness is resolved on the x axis, even when the arc is taller than wide.
  float t = resolve_canvas_length(c, thickness, 0);
  float m = fminf(w, h);
  int align = UnsetOrInheritKeyword(alignment) ? kCanvasInside : (alignment & 0xFF);
  if (t < 0) {
    // A negative thickness turns inside and outside round.
    t = -t;
    align =
        align == kCanvasOutside ? kCanvasInside : (align == kCanvasInside ? kCanvasOutside : align);
  }
  // How far the drawn box extends past the element on every side. An outside thickness of 10 on a
  // width of 100 draws a box 120 wide starting 10 further left; centred, the same thickness adds 5
  // on each side.
  float grow = 0;
  if (align == kCanvasOutside) {
    grow = t;
  } else if (align == kCanvasCenter) {
    if (t > m) t = fmaxf(t / 2, m);
    grow = t / 2;
  } else if (t > m / 2) {
    // An inside band cannot be thicker than half the smaller side: 40 on a 100 by 60 box becomes
    // 30.
    t = m / 2;
  }
  float bx = ex - grow, by = ey - grow, bw = w + 2 * grow, bh = h + 2 * grow;
  float from = 0;
  if (!is_canvas_length_absent(start)) {
    // Percentages are of a full turn, so 25 percent plus 10 is 100 degrees. An absent start is 0
    // and ignores the previous arc, even with the relative flag set.
    from = start.percent * 360.0f / 100.0f + start.value;
    if ((start.flags & kCanvasLengthRelative) != 0) from += context->arc_angle;
  }
  // This has to come before the arc angle is stored, or the NaN would pass into every later
  // relative arc.
  if (isnan(sweep)) sweep = 360;
  Flow(c, ex + w, ey + h);
  // Stored before the empty-arc return, so an arc that draws nothing still sets where the next one
  // starts. A start of 300 with a sweep of 120 leaves 60; fmodf keeps the sign, so a sweep of -90
  // from 0 leaves -90.
  context->arc_angle = fmodf(sweep + from, 360);
  if (sweep == 0 || w == 0 || h == 0 || t == 0) return 0;
  Element e;
  if (Resolve(c, plane, layer, paint, gradient == nullptr, &e) != 0) return kPruliInvalid;
  if (gradient != nullptr) {
    int result = update_gfx_gradient(c, paint->fill_color, paint->fill_opacity, gradient, bw, bh,
                                     bw, bh, &e.brush);
    if (result != 0) return result;
    e.paint = e.paint && (gfxIsBrushDrawable(&e.brush) || gfxIsStrokeDrawable(&e.stroke));
  }
  if (!e.paint) return 0;
  // Unset, inherited and butt caps give 0, any other keyword 1. The same keyword has already gone
  // into the outline stroke through Resolve.
  int cap = UnsetOrInheritKeyword(paint->cap) || (paint->cap & 0xFF) == kCanvasButt ? 0 : 1;
  draw_graphics_arc(e.graphics, bx, by, bw, bh, t, from, sweep, cap, e.opacity, e.brightness,
                    &e.brush, &e.stroke, e.order);
  return 0;
}

}  // namespace

extern "C" {

// The values are positional and must follow the field order of CanvasPaint; most are plain
// integers, so a field inserted there could shift them without a compile error.
CanvasPaint canvas_inherited_paint(void) {
  return CanvasPaint{kCanvasUndefinedKeyword,
                     kCanvasUndefinedKeyword,
                     CANVAS_UNDEFINED,
                     CANVAS_UNDEFINED,
                     static_cast<uint32_t>(CANVAS_UNDEFINED),
                     CANVAS_UNDEFINED,
                     static_cast<uint32_t>(CANVAS_UNDEFINED),
                     CANVAS_UNDEFINED,
                     CanvasLength{0, 0, kCanvasLengthAbsent},
                     kCanvasUndefinedKeyword,
                     kCanvasUndefinedKeyword};
}

int draw_canvas_rect(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                     CanvasLength width, CanvasLength height, CanvasLength rx, CanvasLength ry,
                     const CanvasPaint* paint) {
  return RectWith(Record(canvas), plane, layer, x, y, width, height, rx, ry, paint, nullptr);
}

int draw_canvas_gradient_rect(void* canvas, int32_t plane, int16_t layer, CanvasLength x,
                              CanvasLength y, CanvasLength width, CanvasLength height,
                              const CanvasPaint* paint, const CanvasGradient* gradient) {
  if (gradient == nullptr) return PRULI_REPORT(kPruliInvalid);
  // These radii are present and zero, so the corners are square.
  const CanvasLength none{0, 0, 0};
  return RectWith(Record(canvas), plane, layer, x, y, width, height, none, none, paint, gradient);
}

int draw_canvas_circle(void* canvas, int32_t plane, int16_t layer, CanvasLength cx, CanvasLength cy,
                       CanvasLength r, const CanvasPaint* paint) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || paint == nullptr) return PRULI_REPORT(kPruliInvalid);
  const CanvasContext* context = Current(c);
  if (Hidden(context, paint->display)) return 0;
  float x = Coord(c, cx, 0), y = Coord(c, cy, 1);
  // A percentage refers to the smaller side of the context: 50 percent plus 5 in a 200 by 100
  // context is 55. Because the base is not tied to one axis, resolve_canvas_length is not used,
  // and the flags of r are not read.
  float radius = fminf(context->width, context->height) * r.percent / 100.0f + r.value;
  Flow(c, x + radius, y + radius);
  if (radius < kTiny) return 0;
  Element e;
  if (Resolve(c, plane, layer, paint, true, &e) != 0) return kPruliInvalid;
  if (e.paint) {
    draw_graphics_circle(e.graphics, x, y, radius, e.opacity, e.brightness, &e.brush, &e.stroke,
                         e.order);
  }
  return 0;
}

int draw_canvas_arc(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                    CanvasLength width, CanvasLength height, CanvasLength thickness, int alignment,
                    CanvasLength start, float sweep, const CanvasPaint* paint) {
  return ArcWith(Record(canvas), plane, layer, x, y, width, height, thickness, alignment, start,
                 sweep, paint, nullptr);
}

int draw_canvas_gradient_arc(void* canvas, int32_t plane, int16_t layer, CanvasLength x,
                             CanvasLength y, CanvasLength width, CanvasLength height,
                             CanvasLength thickness, int alignment, CanvasLength start, float sweep,
                             const CanvasPaint* paint, const CanvasGradient* gradient) {
  if (gradient == nullptr) return PRULI_REPORT(kPruliInvalid);
  return ArcWith(Record(canvas), plane, layer, x, y, width, height, thickness, alignment, start,
                 sweep, paint, gradient);
}

int draw_canvas_line(void* canvas, int32_t plane, int16_t layer, CanvasLength x1, CanvasLength y1,
                     CanvasLength x2, CanvasLength y2, const CanvasPaint* paint, int use_fill) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || paint == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (Hidden(Current(c), paint->display)) return 0;
  // Both ends are resolved before Flow, so a relative second end counts from the old flow position
  // and not from the first end: at flow 30, relative ends of 10 and 50 give 40 and 80.
  float ax = Coord(c, x1, 0), ay = Coord(c, y1, 1), bx = Coord(c, x2, 0), by = Coord(c, y2, 1);
  Flow(c, bx, by);
  // Equal infinities need their own test, since their difference is NaN and fails the comparison
  // with kTiny.
  bool same_x = fabsf(ax - bx) < kTiny || (isinf(ax) && ax == bx);
  bool same_y = fabsf(ay - by) < kTiny || (isinf(ay) && ay == by);
  if (same_x && same_y) return 0;
  Element e;
  if (Resolve(c, plane, layer, paint, false, &e) != 0) return kPruliInvalid;
  // Replaces the stroke from Resolve with one in the fill's colour and opacity, at the same width
  // and cap. The drawable test has to follow this, as it must see the final stroke.
  if (use_fill != 0 && update_gfx_stroke(c, paint->fill_color, paint->fill_opacity,
                                         paint->stroke_width, paint->cap, 1, &e.stroke) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (e.paint && gfxIsStrokeDrawable(&e.stroke)) {
    draw_graphics_line(e.graphics, ax, ay, bx, by, e.opacity, e.brightness, &e.stroke);
  }
  return 0;
}

int draw_canvas_path(void* canvas, int32_t plane, int16_t layer, const GLPathData* path,
                     const CanvasPaint* paint) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || paint == nullptr || path == nullptr || path->header == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (Hidden(Current(c), paint->display)) return 0;
  const float* b = path->header->bounds;
  // Written as negations so that NaN bounds are caught along with inverted ones; such a path
  // leaves the flow position alone. Bounds of zero width or height pass, so a straight line can
  // still be stroked.
  if (!(b[0] <= b[2]) || !(b[1] <= b[3])) return 0;
  // Path coordinates are taken as they are, without the context's flow position or percentages.
  Flow(c, b[2], b[3]);
  Element e;
  if (Resolve(c, plane, layer, paint, true, &e) != 0) return kPruliInvalid;
  if (e.paint)
    draw_graphics_path(e.graphics, path, e.opacity, e.brightness, &e.brush, &e.stroke, e.order);
  return 0;
}

int draw_canvas_texture(void* canvas, int32_t plane, int16_t layer, CanvasLength x, CanvasLength y,
                        CanvasLength width, CanvasLength height, const CanvasPaint* paint,
                        const CanvasTexture* texture) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || paint == nullptr || texture == nullptr || texture->pixels == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (Hidden(Current(c), paint->display)) return 0;
  float ex = Coord(c, x, 0), ey = Coord(c, y, 1), w = Size(c, width, 0), h = Size(c, height, 1);
  Flow(c, ex + w, ey + h);
  if (w == 0 || h == 0 || texture->width <= 0 || texture->height <= 0) return 0;
  Element e;
  if (Resolve(c, plane, layer, paint, false, &e) != 0) return kPruliInvalid;
  if (!e.paint) return 0;
  GfxTextureFormat format;
  get_graphics_texture_format(&format, texture->format);
  // The fill acts as a tint here and is passed as a packed colour word, so the brush and stroke
  // from Resolve go unused.
  uint32_t tint = get_canvas_fill(c, paint->fill_color, paint->fill_opacity);
  draw_graphics_texture(e.graphics, ex, ey, w, h, e.opacity, e.brightness, tint, texture->width,
                        texture->height, format, texture->format, texture->row_bytes,
                        texture->pixels, 0, 0, texture->width, texture->height, nullptr);
  return 0;
}

// Takes no paint of its own: the undefined sentinels passed below make display, opacity,
// brightness and fill come from the context. The flow position does not move.
int draw_canvas_image(void* canvas, int32_t plane, int16_t layer, int cache_type, const char* path,
                      int source_x, int source_y, int source_width, int source_height,
                      const uint8_t* rom_record) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || path == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  const CanvasContext* context = Current(c);
  float w = context->width, h = context->height;
  // The negated comparisons also turn away a NaN size. Negative source sizes draw nothing, while
  // zero is passed on.
  if (!(w > 0) || !(h > 0) || path[0] == '\0' || source_width < 0 || source_height < 0) return 0;
  if (Hidden(context, kCanvasUndefinedKeyword) || is_canvas_element_drawable(c, plane) == 0 ||
      is_canvas_layer_drawable(c, layer) == 0) {
    return 0;
  }
  int32_t opacity = get_canvas_opacity(c, kCanvasUndefinedKeyword, CANVAS_UNDEFINED);
  if (opacity == 0) return 0;
  GfxBrush tint;
  if (update_gfx_fill(c, static_cast<uint32_t>(CANVAS_UNDEFINED), CANVAS_UNDEFINED, &tint) != 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  return draw_graphics_image(graphics, 0, 0, w, h, ToFloat(opacity),
                             ToFloat(get_canvas_brightness(c, CANVAS_UNDEFINED)), &tint, cache_type,
                             path, source_x, source_y, source_width, source_height, rom_record);
}

// Covers the context's whole area and leaves the flow position alone. This function reads neither
// the display keyword nor the opacity; plane and layer decide.
int draw_canvas_particle_system(void* canvas, int32_t plane, int16_t layer, int covers_screen,
                                int reset_matrix, GraphicsParticleRecord* record) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || record == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (is_canvas_element_drawable(c, plane) == 0 || is_canvas_layer_drawable(c, layer) == 0)
    return 0;
  const CanvasContext* context = Current(c);
  return draw_graphics_particle_system(graphics, 0, 0, context->width, context->height,
                                       covers_screen, reset_matrix, record);
}

int draw_canvas_surface(void* canvas, int32_t plane, int16_t layer, uint64_t surface,
                        uint64_t mask) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  const CanvasContext* context = Current(c);
  float w = context->width, h = context->height;
  // Moves to the context's far corner before the plane and layer tests, so a surface that is not
  // drawn moves it too.
  Flow(c, w, h);
  if (is_canvas_element_drawable(c, plane) == 0 || is_canvas_layer_drawable(c, layer) == 0)
    return 0;
  draw_graphics_surface(graphics, surface, mask, w, h);
  return 0;
}

// Outside select and tracking modes the native callback runs and its result is returned. In those
// modes it is not called, and an area stands in for it.
int draw_canvas_callback(void* canvas, int32_t plane, int16_t layer, int display, void* view,
                         void* user, int32_t a, int32_t b, int32_t c_value, int kind,
                         canvas_native_func callback) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || callback == nullptr || (kind != 1 && kind != 2))
    return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  if (graphics == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool selecting = (c->mode & kCanvasModeSelect) != 0,
       tracking = (c->mode & kCanvasModeTracking) != 0;
  // Comes before the display and layer tests, so kind 2 is refused in these modes even for a
  // hidden element.
  if (kind == 2 && (selecting || tracking)) return PRULI_REPORT(kPruliInvalid);
  const CanvasContext* context = Current(c);
  if (Hidden(context, display) || is_canvas_layer_drawable(c, layer) == 0) return 0;
  if (is_canvas_element_drawable(c, plane) == 0) return 0;
  if (!selecting && !tracking) {
    // The saved state keeps whatever the callback changes from reaching later elements; it is
    // restored whatever the callback returns.
    save_graphics_state(graphics);
    int result = callback(view, 1, user, context->width, a, b, c_value, context->width,
                          context->height, kind);
    restore_graphics_state(graphics);
    return result;
  }
  // A full-area context reports the whole viewport instead of its own size. The area holds 16-bit
  // values, so 40000 is cut to 32767 rather than wrapping to a negative number.
  if (tracking && context->full_area != 0) {
    auto clamp = [](int v) { return static_cast<int16_t>(v < 0 ? 0 : (v > 32767 ? 32767 : v)); };
    const GraphicsArea whole{0, 0, clamp(c->viewport[0]), clamp(c->viewport[1])};
    return merge_graphics_paint_area(graphics, &whole);
  }
  // The measuring modes see the callback's whole area.
  GfxBrush black{};
  // Opaque, at full opacity and without a stroke, so the rectangle counts as painted over exactly
  // the context's area whatever the element's own paint.
  black.type = kGfxBrushSolid;
  black.solid = GfxBrushSolid{0, 0, 0, 255};
  const GfxStroke none{};
  draw_graphics_rect(graphics, 0, 0, 0, 0, context->width, context->height, 1, 1, &black, &none,
                     GfxPaintOrderFillFirst);
  return 0;
}

}  // extern "C"
