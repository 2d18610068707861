// Change tracking: the drawing walk runs with the canvas in tracking mode,
// recording where each changed element paints now and where it painted
// last, and the union of those rectangles is the area the host redraws.
#include <math.h>

#include "canvas/canvas.h"
#include "glue/glue.h"
#include "graphics/graphics.h"
#include "log/log.h"
#include "svgml/svgml_draw.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_track_internal.h"
#include "view/view_state.h"

// Works out the window area the host should repaint. The host's question runs the drawing walk
// over each visible view, from the bottom one up, with drawing off and the canvas tracking.
// Tracked elements add their old and new rectangles to the walk's open context, while a root
// element adds its own to a per-context slot that is read after each view. Change bits are cleared
// as they are consumed, so asking is not a pure query: a second call reports only newer changes.
extern "C" void svgml_track_function(void) {}

using namespace svgml_geometry;

namespace {

// Two bits, 0x40 and 0x20; either one makes an element tracked, but a hidden element is looked at
// only for 0x40.
constexpr uint8_t kChangeBits = 0x60;
constexpr uint8_t kPositionChanged = 0x40;
constexpr int kModeSlots = 4;

int Fail() { return PRULI_REPORT(kPruliInvalid); }

// One slot per glue context inside a tracking pass; a null ctx marks a free slot.
svgml_render::ModeState g_modes[kModeSlots];

uint8_t ChangeBits(const svgelement* e) {
  // Records without the events class have no flags to read, so they count as unchanged.
  return Has(e, SVGML_CLASS_EVENTS) ? svgml_detail::Read8(e, kSvgmlChangeFlagsOffset) & kChangeBits : 0;
}

void ClearChangeBits(svgelement* e) {
  if (!Has(e, SVGML_CLASS_EVENTS)) return;
  uint8_t flags = svgml_detail::Read8(e, kSvgmlChangeFlagsOffset);
  // Only the two tracking bits go; other flags survive, so 0x64 becomes 0x04.
  svgml_detail::Write8(e, kSvgmlChangeFlagsOffset, static_cast<uint8_t>(flags & ~kChangeBits));
}

svgml_rect DisplayRect(const svgelement* e) {
  // Starting empty means a record without a stored rectangle adds nothing to a union.
  svgml_rect r = svgml_render::EmptyRect();
  if (Has(e, SVGML_CLASS_PRESENTATION)) get_svgelem_display_rect(e, &r);
  return r;
}

// Takes 64-bit values so that callers can add and subtract without overflow before narrowing. A
// width of 40000 becomes 32767 and one of -5 becomes 0.
svgml_rect Clamp(int64_t x, int64_t y, int64_t w, int64_t h) {
  auto c = [](int64_t v) { return static_cast<int16_t>(v < -0x7FFF ? -0x7FFF : v > 0x7FFF ? 0x7FFF : v); };
  return svgml_rect{c(x), c(y), c(w < 0 ? 0 : w), c(h < 0 ? 0 : h)};
}

}  // namespace

namespace svgml_render {

// The bottom-most visible view: the lowest one the topmost visible view
// does not cover.
ModeState* GetMode(gluecontext* ctx) {
  for (ModeState& m : g_modes) {
    // The null test matters because free slots hold null and would otherwise match a null context.
    if (m.ctx == ctx && ctx != nullptr) return &m;
  }
  static ModeState scratch;
  // The fallback is wiped on each call, so what a caller writes there outside a pass is lost, and
  // no caller has to handle a null result.
  scratch = ModeState{ctx, EmptyRect()};
  return &scratch;
}

int BeginMode(gluecontext* ctx) {
  for (ModeState& m : g_modes) {
    // Taking over a slot already held by this context resets its area instead of failing.
    if (m.ctx == nullptr || m.ctx == ctx) {
      m = ModeState{ctx, EmptyRect()};
      return 0;
    }
  }
  return kPruliInvalid;
}

void EndMode(gluecontext* ctx) {
  for (ModeState& m : g_modes) {
    if (m.ctx == ctx) m = ModeState{nullptr, EmptyRect()};
  }
}

int CanvasMode(void* canvas) {
  // The order is the priority: tracking wins when several canvas modes are on at once.
  if (get_canvas_tracking_mode(canvas) != 0) return kModeTrack;
  if (get_canvas_aria_label_mode(canvas) != 0) return kModeAriaLabel;
  if (get_canvas_select_mode(canvas) != 0) return kModeSelect;
  return kModeDraw;
}

svgml_rect FromArea(const GraphicsArea& area) {
  if (is_graphics_area_empty(&area) != 0) return EmptyRect();
  return svgml_rect{area.x, area.y, area.width, area.height};
}

svgml_rect UniteRects(const svgml_rect& a, const svgml_rect& b) {
  // An empty operand is dropped, not merged; its origin would otherwise stretch the result.
  // {10,10,20,20} with {50,5,10,10} gives {10,5,50,25}.
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  int64_t left = a.x < b.x ? a.x : b.x, top = a.y < b.y ? a.y : b.y;
  int64_t right = static_cast<int64_t>(a.x) + a.width, bottom = static_cast<int64_t>(a.y) + a.height;
  int64_t br = static_cast<int64_t>(b.x) + b.width, bb = static_cast<int64_t>(b.y) + b.height;
  if (br > right) right = br;
  if (bb > bottom) bottom = bb;
  return Clamp(left, top, right - left, bottom - top);
}

svgml_rect DeviceRect(void* graphics, float x0, float y0, float x1, float y1) {
  GraphicsVertex v[4];
  // The corners are put in order first, then all four are transformed, because a rotation can make
  // any of them the outermost.
  if (graphics_elem_vertices(fminf(x0, x1), fminf(y0, y1), fabsf(x1 - x0), fabsf(y1 - y0), 4, v) != 0 ||
      graphics_transform_vertices(graphics, 4, v) != 0) {
    return EmptyRect();
  }
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int i = 0; i < 4; ++i) {
    // Homogeneous coordinates are divided by w, except where w is 0.
    float x = v[i].w != 0 ? v[i].x / v[i].w : v[i].x, y = v[i].w != 0 ? v[i].y / v[i].w : v[i].y;
    min_x = i == 0 ? x : fminf(min_x, x);
    max_x = i == 0 ? x : fmaxf(max_x, x);
    min_y = i == 0 ? y : fminf(min_y, y);
    max_y = i == 0 ? y : fmaxf(max_y, y);
  }
  // Limits the float before the integer conversion, which is undefined for values out of range.
  auto clamp = [](float f) { return f < -0x7FFF ? -0x7FFF : f > 0x7FFF ? 0x7FFF : f; };
  // Rounds outwards so partly covered pixels count: 10.2 to 20.1 becomes 10 to 21, a width of 11.
  int64_t left = static_cast<int64_t>(floorf(clamp(min_x))), top = static_cast<int64_t>(floorf(clamp(min_y)));
  int64_t right = static_cast<int64_t>(ceilf(clamp(max_x))), bottom = static_cast<int64_t>(ceilf(clamp(max_y)));
  return Clamp(left, top, right - left, bottom - top);
}

void StartContainerTracking(Walk& w, const svgelement* e) {
  // Needs the container's context on top of the stack; the bits then make everything drawn in it
  // tracked, changed or not.
  w.stack[w.depth - 1].tracking |= static_cast<uint8_t>(get_element_tracking(w.view, e));
}

bool BeginElementTracking(Walk& w, const svgelement* e) {
  if (get_element_tracking(w.view, e) == 0 && w.stack[w.depth - 1].tracking == 0) return false;
  // Must start empty, since EndElementTracking takes this as the whole area the element paints
  // now.
  w.element_rect = EmptyRect();
  w.element_tracking = true;
  return true;
}

void EndElementTracking(Walk& w, svgelement* e) {
  // Switched off before the null test, so a null element still ends the tracking.
  w.element_tracking = false;
  if (e == nullptr) return;
  ClearChangeBits(e);
  svgml_rect drawn = w.element_rect;
  Ctx& c = w.stack[w.depth - 1];
  // The stored rectangle has to be read before it is overwritten below. A move from {10,10,20,20}
  // to {50,10,20,20} adds {10,10,60,20}, covering both places.
  c.changed = UniteRects(c.changed, UniteRects(drawn, DisplayRect(e)));
  if (Has(e, SVGML_CLASS_PRESENTATION)) set_svgelem_display_rect(e, &drawn);
}

void TrackHidden(Walk& w, svgelement* e) {
  // A hidden element paints nothing now, so only its last place is added. With just 0x20 set,
  // nothing is added and the bit stays.
  if ((ChangeBits(e) & kPositionChanged) == 0) return;
  Ctx& c = w.stack[w.depth - 1];
  c.changed = UniteRects(c.changed, DisplayRect(e));
  ClearChangeBits(e);
}

void CloseContainerTracking(Walk& w, svgelement* e) {
  Ctx& c = w.stack[w.depth - 1];
  if (!Has(e, SVGML_CLASS_PRESENTATION) || !Has(e, SVGML_CLASS_EVENTS) || c.tracking == 0) return;
  if (get_element_tracking(w.view, e) == 0) return;
  // The container's rectangle is the union collected from its contents, so this must run before
  // its context is popped.
  set_svgelem_display_rect(e, &c.changed);
  ClearChangeBits(e);
}

void TrackRoot(svgml* view, void* graphics, svgelement* root, const GfxRect& rect) {
  if (get_element_tracking(view, root) == 0) return;
  svgml_rect drawn = DeviceRect(graphics, rect.x0, rect.y0, rect.x1, rect.y1);
  ModeState* mode = GetMode(view->ctx);
  // Goes to the context's slot, not to a walk context, because get_svgml_partial_area reads it
  // there after the view is drawn.
  mode->base_changed = UniteRects(mode->base_changed, UniteRects(drawn, DisplayRect(root)));
  ClearChangeBits(root);
  if (Has(root, SVGML_CLASS_PRESENTATION)) set_svgelem_display_rect(root, &drawn);
}

}  // namespace svgml_render

extern "C" {

int get_svgelem_display_rect(const svgelement* record, svgml_rect* out_rect) {
  if (record == nullptr || out_rect == nullptr || !Has(record, SVGML_CLASS_PRESENTATION)) return Fail();
  out_rect->x = Short(record, kOffDisplayRect);
  out_rect->y = Short(record, kOffDisplayRect + 2);
  out_rect->width = Short(record, kOffDisplayRect + 4);
  out_rect->height = Short(record, kOffDisplayRect + 6);
  return 0;
}

int set_svgelem_display_rect(svgelement* record, const svgml_rect* rect) {
  if (record == nullptr || rect == nullptr || !Has(record, SVGML_CLASS_PRESENTATION)) return Fail();
  // The cast keeps the bit pattern, so a negative position such as -5 is stored as 0xFFFB.
  svgml_detail::Write16(record, kOffDisplayRect, static_cast<uint16_t>(rect->x));
  svgml_detail::Write16(record, kOffDisplayRect + 2, static_cast<uint16_t>(rect->y));
  svgml_detail::Write16(record, kOffDisplayRect + 4, static_cast<uint16_t>(rect->width));
  svgml_detail::Write16(record, kOffDisplayRect + 6, static_cast<uint16_t>(rect->height));
  return 0;
}

int IS_PAINT_AREA_VALID(const svgml_rect* rect) {
  if (rect == nullptr || rect->width < 0 || rect->height < 0) return Fail();
  // Three outcomes: 1 for an area to paint, 0 for an empty one, and the error for null or negative
  // sizes.
  return svgml_render::IsEmpty(*rect) ? 0 : 1;
}

int get_bounding_box_elem_type(const svgelement* record) {
  if (record == nullptr) return Fail();
  uint32_t n = Number(record);
  // Viewports are sorted out before the switch. The results are distinct single bits, so they can
  // be combined in a mask.
  if (IsViewport(n)) return 64;
  switch (n) {
    case kTypeText:
    case kTypeTextArc:
    case kTypeTextArea:
      return 128;
    case kTypeArc:
    case kTypeGradientArc:
      return 1;
    case kTypeCircle:
      return 2;
    case kTypeImage:
      return 4;
    case kTypeLine:
      return 8;
    case kTypePath:
      return 16;
    case kTypeRect:
    case kTypeGradientRect:
      return 32;
    default:
      return 0;
  }
}

int get_element_tracking(svgml* view, const svgelement* record) {
  if (view == nullptr || record == nullptr || !Has(record, SVGML_CLASS_EVENTS)) return 0;
  // While this state is set, every element with the events class reports both bits, whatever its
  // own flags say.
  if ((view->state_flags & SVGML_STATE_SECTION_MOVED) != 0) return kChangeBits;
  // A canvas element that paints in its paint event changes every frame.
  if (Number(record) == kTypeCanvas && view->record != nullptr) {
    for (const svgml_drawing_context* d = view->record->drawing_contexts; d != nullptr; d = d->next) {
      if (d->view == nullptr && get_svgml_elem(view, get_xml_elem_offset(view, d->element), 0) == record) {
        return kChangeBits;
      }
    }
  }
  return ChangeBits(record);
}

int get_svgml_partial_area(svgml* view, int* out_x, int* out_y, int* out_width, int* out_height) {
  if (out_x == nullptr || out_y == nullptr || out_width == nullptr || out_height == nullptr) return Fail();
  if (view == nullptr) return 0;
  gluecontext* ctx = view->ctx;
  int window_w = 0, window_h = 0;
  if (glueGetWindowSize(ctx, &window_w, &window_h) != 0) return Fail();
  svgml* bottom = find_bottommost_visible_svgml(view);
  if (bottom == nullptr) return 0;
  svgml_rect area = svgml_render::EmptyRect();
  void* canvas = glueGetCanvas(ctx);
  // The host asks between frames: the walk takes the engine lock itself.
  bool locked = glueLockMultithreadingMutex(ctx) == 0;
  // Tracking measures only: drawing is off while it runs.
  bool drawing = locked && get_canvas_drawing_mode(canvas) != 0;
  // Failing branches only report and fall through, so the drawing mode and the lock are restored
  // below; the area is then empty and the outputs are zeros.
  if (!locked || canvas == nullptr || glueGetGraphics(ctx) == nullptr) {
    Fail();
  } else if (svgml_render::BeginMode(ctx) != 0) {
    Fail();
  } else if ((drawing && disable_canvas_drawing(canvas) != 0) || begin_canvas_tracking(canvas) != 0) {
    svgml_render::EndMode(ctx);
    Fail();
  } else {
    // Fetched after BeginMode, so this is the real slot that TrackRoot fills during the walk.
    svgml_render::ModeState* mode = svgml_render::GetMode(ctx);
    const CanvasContext* whole = get_canvas_context_at(canvas, 0);
    for (svgml* v = bottom; v != nullptr; v = v->next) {
      if ((v->state_flags & SVGML_STATE_VISIBLE) == 0) continue;
      // A view the event loop marked for a full redraw is tracked as a
      // whole, so that every element's display rectangle is renewed.
      if ((v->view_flags & SVGML_VIEW_FULL_REDRAW) != 0) {
        v->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_FULL_REDRAW);
        v->state_flags |= SVGML_STATE_SECTION_MOVED;
      }
      int16_t* vacated = v->record->vacated;
      if (vacated[2] > 0 && vacated[3] > 0) {
        area = svgml_render::UniteRects(area, svgml_rect{vacated[0], vacated[1], vacated[2], vacated[3]});
      }
      // The vacated area is used once, then zeroed so the next call does not repaint it.
      vacated[0] = vacated[1] = vacated[2] = vacated[3] = 0;
      // Reset per view, so that only this view's root changes are united below.
      mode->base_changed = svgml_render::EmptyRect();
      draw_one_svgml(v);
      if ((v->state_flags & SVGML_STATE_SECTION_MOVED) != 0) {
        // Cleared only after the walk, since get_element_tracking consults it throughout.
        v->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_SECTION_MOVED);
        area = svgml_render::UniteRects(
            area, Clamp(0, 0, static_cast<int64_t>(whole->width), static_cast<int64_t>(whole->height)));
      } else {
        area = svgml_render::UniteRects(area, mode->base_changed);
      }
    }
    end_canvas_tracking(canvas);
    svgml_render::EndMode(ctx);
  }
  // Must come before the unlock; it is skipped if drawing was already off or the lock was not
  // taken.
  if (drawing) enable_canvas_drawing(canvas);
  if (locked) glueUnlockMultithreadingMutex(ctx);
  if (svgml_render::IsEmpty(area)) {
    *out_x = *out_y = *out_width = *out_height = 0;
    return 0;
  }
  if (glueIsEnabled(ctx, kGlueFeatureInspector)) {
    *out_x = *out_y = 0;
    *out_width = window_w;
    *out_height = window_h;
    return 0;
  }
  int x = area.x, y = area.y, w = area.width, h = area.height;
  if (x < 0) {
    // Cutting the left edge also shortens the width: x -10 with width 50 becomes x 0 with width
    // 40.
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // In a 400 wide window, x 380 with width 50 leaves 20; x 450 gives a negative width, stored as 0
  // below.
  if (x + w > window_w) w = window_w - x;
  if (y + h > window_h) h = window_h - y;
  *out_x = x;
  *out_y = y;
  *out_width = w < 0 ? 0 : w;
  *out_height = h < 0 ? 0 : h;
  return 0;
}

}  // extern "C"
