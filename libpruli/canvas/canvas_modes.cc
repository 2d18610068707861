// The canvas's rendering modes, driven on through the graphics layer.
#include "canvas/canvas.h"
#include "canvas/canvas_record.h"
#include "log/log.h"

// Switches a canvas between drawing, selection, tracking, aria labels and bounding boxes. Each
// mode is a bit in the record's mode field, and each switch is also passed on to the graphics
// object through OnGraphics. Starting to draw, select or track resets the context, while aria
// labels and bounding boxes leave it as it is. Apart from drawing, a mode can only be ended while
// its bit is set, so begin and end calls must pair up. Tracking results are read from the same box
// as bounding boxes.
extern "C" void canvas_modes_function(void) {}

using canvas_detail::GraphicsOf;
using canvas_detail::Record;

namespace {

// Runs a graphics layer call when there is a graphics object.
template <typename Call>
int OnGraphics(CanvasRecord* c, Call call) {
  void* graphics = GraphicsOf(c);
  // A canvas without a graphics object counts as success, so its mode bits and context still
  // change as usual.
  return graphics == nullptr ? 0 : call(graphics);
}

// The argument may combine several bits; the answer is then true if at least one of them is set.
bool Has(const CanvasRecord* c, uint8_t bit) { return (c->mode & bit) != 0; }
void Set(CanvasRecord* c, uint8_t bit) { c->mode = static_cast<uint8_t>(c->mode | bit); }
void Clear(CanvasRecord* c, uint8_t bit) { c->mode = static_cast<uint8_t>(c->mode & ~bit); }

int ModeBit(void* canvas, uint8_t bit) {
  return canvas != nullptr && Has(Record(canvas), bit) ? 1 : 0;
}

}  // namespace

extern "C" {

int begin_canvas_drawing(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || Has(c, kCanvasModeDrawing)) return PRULI_REPORT(kPruliInvalid);
  // Only begin resets the context. enable_canvas_drawing keeps it, so drawing can be switched off
  // and on again without losing the current state.
  reset_canvas_context(c);
  return enable_canvas_drawing(c);
}

int enable_canvas_drawing(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  Set(c, kCanvasModeDrawing);
  return OnGraphics(c, [](void* g) {
    // The graphics layer may already be drawing, so it is asked first and a repeated enable
    // returns 0.
    return (get_graphics_mode(g) & kGraphicsModeDrawing) != 0 ? 0 : enable_graphics_drawing(g);
  });
}

int disable_canvas_drawing(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  Clear(c, kCanvasModeDrawing);
  return OnGraphics(c, [](void* g) {
    return (get_graphics_mode(g) & kGraphicsModeDrawing) == 0 ? 0 : disable_graphics_drawing(g);
  });
}

int end_canvas_drawing(void* canvas) { return disable_canvas_drawing(canvas); }

int begin_canvas_select(void* canvas, int x, int y) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || Has(c, kCanvasModeSelect)) return PRULI_REPORT(kPruliInvalid);
  // The graphics layer goes first: if it refuses, the canvas's context and mode bit stay
  // untouched.
  int result = OnGraphics(c, [&](void* g) { return begin_graphics_select(g, x, y); });
  if (result != 0) return result;
  reset_canvas_context(c);
  Set(c, kCanvasModeSelect);
  return 0;
}

int end_canvas_select(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || !Has(c, kCanvasModeSelect)) return PRULI_REPORT(kPruliInvalid);
  Clear(c, kCanvasModeSelect);
  return OnGraphics(c, [](void* g) { return end_graphics_select(g); });
}

int get_canvas_select(void* canvas, int index, int32_t* out_name) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* graphics = GraphicsOf(c);
  // Returns not found here instead of the usual 0, which would tell the caller that out_name had
  // been filled. The mode is not checked, so hits can be read after selection has ended.
  return graphics == nullptr ? kPruliNotFound : get_graphics_select(graphics, index, out_name);
}

int begin_canvas_tracking(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || Has(c, kCanvasModeTracking)) return PRULI_REPORT(kPruliInvalid);
  reset_canvas_context(c);
  // Set before the graphics call, so the mode stays on if that call fails and end_canvas_tracking
  // is still accepted.
  Set(c, kCanvasModeTracking);
  return OnGraphics(c, [](void* g) { return begin_graphics_tracking(g); });
}

int end_canvas_tracking(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || !Has(c, kCanvasModeTracking)) return PRULI_REPORT(kPruliInvalid);
  Clear(c, kCanvasModeTracking);
  return OnGraphics(c, [](void* g) { return end_graphics_tracking(g); });
}

int get_canvas_tracking(void* canvas, GraphicsArea* out_area) {
  return get_canvas_bounding_box(canvas, out_area);
}

int begin_canvas_aria_label(void* canvas) {
  CanvasRecord* c = Record(canvas);
  // Labels cannot be started during selection or tracking, nor inside another label, but drawing
  // and bounding box modes may be on.
  if (c == nullptr || Has(c, kCanvasModeSelect | kCanvasModeTracking | kCanvasModeAriaLabel)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  Set(c, kCanvasModeAriaLabel);
  return OnGraphics(c, [](void* g) { return begin_graphics_aria_label(g); });
}

int end_canvas_aria_label(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || !Has(c, kCanvasModeAriaLabel)) return PRULI_REPORT(kPruliInvalid);
  Clear(c, kCanvasModeAriaLabel);
  return OnGraphics(c, [](void* g) { return end_graphics_aria_label(g); });
}

int begin_canvas_bounding_box(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || Has(c, kCanvasModeBoundingBox)) return PRULI_REPORT(kPruliInvalid);
  int result = OnGraphics(c, [](void* g) { return begin_graphics_bounding_box(g); });
  if (result != 0) return result;
  Set(c, kCanvasModeBoundingBox);
  // Empties the box, so that elements processed before this call do not count towards it.
  return OnGraphics(c, [](void* g) { return reset_graphics_bounding_box(g); });
}

int end_canvas_bounding_box(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || !Has(c, kCanvasModeBoundingBox)) return PRULI_REPORT(kPruliInvalid);
  Clear(c, kCanvasModeBoundingBox);
  return OnGraphics(c, [](void* g) { return end_graphics_bounding_box(g); });
}

int get_canvas_bounding_box(void* canvas, GraphicsArea* out_area) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr || out_area == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_area = GraphicsArea{kGraphicsAreaEmpty, 0, 0, 0};
  // The area already holds the empty marker, so a canvas without a graphics object gives a defined
  // result along with the 0.
  return OnGraphics(c, [&](void* g) { return get_graphics_bounding_box(g, out_area); });
}

int reset_canvas_bounding_box(void* canvas) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  return OnGraphics(c, [](void* g) { return reset_graphics_bounding_box(g); });
}

int get_canvas_drawing_mode(void* canvas) { return ModeBit(canvas, kCanvasModeDrawing); }
int get_canvas_select_mode(void* canvas) { return ModeBit(canvas, kCanvasModeSelect); }
int get_canvas_tracking_mode(void* canvas) { return ModeBit(canvas, kCanvasModeTracking); }
int get_canvas_aria_label_mode(void* canvas) { return ModeBit(canvas, kCanvasModeAriaLabel); }
int get_canvas_bounding_box_mode(void* canvas) { return ModeBit(canvas, kCanvasModeBoundingBox); }

int set_canvas_element_tracking(void* canvas, int tracking) {
  if (canvas == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Compared with 0 before narrowing: a plain cast to 8 bits would turn 256 into 0 and lose the
  // flag.
  Record(canvas)->element_tracking = static_cast<uint8_t>(tracking != 0);
  return 0;
}

int get_canvas_element_tracking(void* canvas) {
  return canvas == nullptr ? 0 : Record(canvas)->element_tracking;
}

int set_canvas_name(void* canvas, int32_t name) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  return OnGraphics(c, [&](void* g) { return set_graphics_name(g, name); });
}

int push_canvas_name(void* canvas, int32_t name) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  return OnGraphics(c, [&](void* g) { return push_graphics_name(g, name); });
}

int canvas_process_elem_bounding_box(void* canvas, float x, float y, float width, float height) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  return OnGraphics(
      c, [&](void* g) { return graphics_process_elem_bounding_box(g, x, y, width, height); });
}

int canvas_cliptest(void* canvas, CanvasLength x, CanvasLength y, CanvasLength width,
                    CanvasLength height) {
  CanvasRecord* c = Record(canvas);
  if (c == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Percentages need the current context, so they are resolved before the graphics call. In a
  // context 200 wide, 50 percent plus 10 becomes 110. The context's origin is not added here.
  float rx = resolve_canvas_length(c, x, 0), ry = resolve_canvas_length(c, y, 1);
  float rw = resolve_canvas_length(c, width, 0), rh = resolve_canvas_length(c, height, 1);
  return OnGraphics(c, [&](void* g) { return do_graphics_cliptest(g, rx, ry, rw, rh); });
}

}  // extern "C"
