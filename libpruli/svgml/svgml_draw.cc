// Drawing views: a frame draws every visible view from the bottom-most
// upward; each view is drawn in one pass per rendering layer, walking its
// element buffer in document order, opening a canvas context for every
// grouping element and handing shapes to the canvas. In the canvas's
// measuring modes the same walk records where it would paint instead.
#include "svgml/svgml_draw.h"
#include "svgml/svgml_drawing_context.h"
#include "svgml/svgml_lookup.h"
#include "view/view_state.h"

#include <math.h>

#include "canvas/canvas.h"
#include "canvas/canvas_text.h"
#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_render.h"
#include "graphics/graphics.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_inspector.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_track_internal.h"
#include "svgml/svgml_version.h"
#include "text/svgml_text_metrics.h"
#include "text/textlayout.h"

extern "C" void svgml_draw_function(void) {}

using namespace svgml_geometry;
using svgml_render::Ctx;
using svgml_render::Walk;

namespace {

constexpr int kNoNextLayer = 0x7FFF;
constexpr uint32_t kMaxBuffer = 0xA00000;
constexpr uint32_t kLoadNotDrawn = 0x4000000;
constexpr int32_t kGridPlane = 4096;
// The highlight list is read in pieces of this many rectangles.
constexpr int kHighlightBatch = 16;
constexpr int16_t kUndefinedShort = static_cast<int16_t>(0x8000);
constexpr int kPathSize = 512;
constexpr int kCacheTypeFromFile = 0;
constexpr int kBoxTypeImage = 4;
constexpr int kPointerInterior = 46;
constexpr uint32_t kOffPointerEvents = 25;
constexpr uint8_t kPositionChanged = 0x40;
constexpr int kMaxSpans = 16;
constexpr uint32_t kOffPaintEvents = 230;
constexpr int kPaintBefore = 73, kPaintAfter = 75, kPaintAll = 45;
constexpr uint32_t kPaintEvent = 53;
constexpr uint32_t kSystemSource = 1;
constexpr uint16_t kHintOffscreen = 0x100;
constexpr int kSurfaceOffscreen = 2;
constexpr int kSurfaceMask = 3;
constexpr uint8_t kSectionComposed = 0x4;
// An offscreen surface the engine cannot make: the container is passed over.
constexpr int kPassOver = -1;

int Fail() { return PRULI_REPORT(kPruliInvalid); }

bool Visible(const svgml* v) { return (v->state_flags & SVGML_STATE_VISIBLE) != 0; }

bool Unset(uint32_t colour) { return (colour & 0xBFFFFFFFu) == 0x80000000u; }

bool HiddenDisplay(int d) { return d == kKeyNone || d == kKeyDiscard; }

// An 8.8 attribute value in the canvas's 16.16 form, its sentinels kept.
int32_t Fixed16(int16_t v) {
  if (v == kUndefinedShort) return CANVAS_UNDEFINED;
  if (v == static_cast<int16_t>(0xC000)) return CANVAS_INHERIT;
  return static_cast<int32_t>(v) * 256;
}

int32_t ToFixed(float v) { return static_cast<int32_t>(lroundf(v * 65536.0f)); }

// A keyword byte as the canvas reads it.
int Keyword(const svgelement* e, uint32_t offset) { return static_cast<uint8_t>(Enum(e, offset)); }

CanvasLength Canvas(const svgml_length& l) { return CanvasLength{l.absolute, l.percent, l.flags}; }
CanvasLength At(float v) { return CanvasLength{v, 0, 0}; }
CanvasLength NoLength() { return CanvasLength{0, 0, kCanvasLengthAbsent}; }

// A colour attribute with custom colours resolved; anything the canvas
// could not paint becomes none.
uint32_t Colour(svgml* view, uint32_t raw) {
  if (Unset(raw)) return raw;
  uint32_t c = get_svgml_color(view, raw);
  return c < 0x1000000u ? c : CANVAS_COLOR_NONE;
}

// The section and group transforms on the graphics matrix.
struct GraphicsTransform {
  void* graphics;
  void Translate(float x, float y) { set_graphics_translation(graphics, x, y, 0); }
  void Rotate(float degrees) { set_graphics_rotation(graphics, degrees, 0, 0, 1); }
  void Scale(float x, float y) { set_graphics_scale(graphics, x, y, 1); }
};

Ctx& Current(Walk& w) { return w.stack[w.depth - 1]; }

int PushContext(Walk& w, uint32_t element) {
  if (w.depth >= svgml_render::kMaxContexts) return Fail();
  if (push_canvas_context(w.canvas) != 0) return Fail();
  Ctx& parent = Current(w);
  Ctx& c = w.stack[w.depth++];
  c = parent;
  c.element = element;
  c.flow_x = c.flow_y = 0;
  c.surface = 0;
  c.changed = svgml_render::EmptyRect();
  return 0;
}

// Section flag 0x4: the container was last composed from an offscreen
// surface.
void SetComposed(Walk& w, uint32_t at, bool composed) {
  svgelement* e = get_svgml_elem(w.view, at, 0);
  if (e == nullptr || !IsViewport(Number(e))) return;
  uint8_t flags = svgml_detail::Read8(e, kOffSectionFlags);
  flags = static_cast<uint8_t>(composed ? flags | kSectionComposed : flags & ~kSectionComposed);
  svgml_detail::Write8(e, kOffSectionFlags, flags);
}

// Lets go of a mask left on the current canvas context, which must close
// empty.
void DropMask(Walk& w) {
  uint64_t mask = get_canvas_mask(w.canvas);
  if (mask == 0) return;
  set_canvas_mask(w.canvas, 0);
  free_canvas_asset(w.canvas, mask);
}

// A masked or specially rendered container draws into an offscreen surface
// first, and a usemask in a viewport element into a mask surface (drawing
// mode, in their own pass): the surface is made current under an identity
// matrix, and composed (or installed as the mask) when the element closes.
int BeginSurface(Walk& w, uint32_t at, const svgelement* e) {
  uint32_t n = Number(e);
  if (w.mode != svgml_render::kModeDraw || !IsViewport(n)) return 0;
  int kind = kSurfaceOffscreen;
  if (n == kTypeUsemask) {
    const svgelement* parent = e->parent == SVGML_NO_OFFSET ? nullptr : get_svgml_elem(w.view, e->parent, 0);
    if (parent == nullptr || !IsViewport(Number(parent))) return 0;
    kind = kSurfaceMask;
  } else {
    if (!Has(e, SVGML_CLASS_PRESENTATION)) return 0;
    bool special = (static_cast<uint16_t>(Short(e, kOffRenderingHint)) & kHintOffscreen) != 0;
    uint16_t mask = static_cast<uint16_t>(Short(e, kOffMask));
    if (!special && mask <= 1) return 0;
  }
  if (is_canvas_layer_drawable(w.canvas, kUndefinedShort) == 0) return 0;
  if (kind == kSurfaceOffscreen) SetComposed(w, at, false);
  uint64_t surface = 0;
  int result = new_canvas_surface(w.canvas, kind, &surface);
  if (result == kPruliNotSupported) return kPassOver;
  if (result != 0 || surface == 0) return result != 0 ? result : 0;
  if (push_canvas_identity_matrix(w.canvas) != 0) {
    free_canvas_asset(w.canvas, surface);
    return Fail();
  }
  result = set_canvas_surface(w.canvas, surface);
  if (result != 0) {
    pop_canvas_context(w.canvas);
    free_canvas_asset(w.canvas, surface);
    return result;
  }
  Current(w).surface = surface;
  return 0;
}

// Closes an element's surface. A container's is composed into its own
// context through the mask a usemask child installed; a usemask's becomes
// `out_mask`, for the context around it.
int EndSurface(Walk& w, uint32_t at, const svgelement* e, uint64_t* out_mask) {
  *out_mask = 0;
  uint64_t surface = Current(w).surface;
  if (surface == 0) return 0;
  Current(w).surface = 0;
  uint64_t mask = get_canvas_mask(w.canvas);
  if (mask != 0) set_canvas_mask(w.canvas, 0);
  if (set_canvas_surface(w.canvas, 0) != 0 || pop_canvas_context(w.canvas) != 0) {
    free_canvas_asset(w.canvas, surface);
    if (mask != 0) free_canvas_asset(w.canvas, mask);
    return Fail();
  }
  if (mask != 0 && is_canvas_asset_valid(w.canvas, mask) == 0) {
    free_canvas_asset(w.canvas, mask);
    mask = 0;
  }
  if (Number(e) == kTypeUsemask) {
    if (mask != 0) free_canvas_asset(w.canvas, mask);
    *out_mask = surface;
    return 0;
  }
  int result = 0;
  if (is_canvas_asset_valid(w.canvas, surface) != 0) {
    SetComposed(w, at, true);
    result = draw_canvas_surface(w.canvas, Short(e, kOffPlane), kUndefinedShort, surface, mask);
  }
  free_canvas_asset(w.canvas, surface);
  if (mask != 0) free_canvas_asset(w.canvas, mask);
  return result;
}

// The paint attributes of an element as the canvas takes them.
CanvasPaint PaintOf(Walk& w, const svgelement* e) {
  CanvasPaint p = canvas_inherited_paint();
  if (!Has(e, SVGML_CLASS_PRESENTATION)) return p;
  p.visibility = Keyword(e, kOffVisibility);
  p.opacity = Fixed16(Short(e, kOffOpacity));
  p.brightness = Fixed16(Short(e, kOffBrightness));
  p.fill_color = Colour(w.view, Word(e, kOffFill));
  p.fill_opacity = Fixed16(Short(e, kOffFillOpacity));
  p.stroke_color = Colour(w.view, Word(e, kOffStroke));
  p.stroke_opacity = Fixed16(Short(e, kOffStrokeOpacity));
  svgml_length sw = Length(e, kOffStrokeWidth);
  p.stroke_width = IsAutoZero(sw) ? NoLength() : Canvas(sw);
  p.cap = Keyword(e, kOffLinecap);
  p.paint_order = Keyword(e, kOffPaintOrder);
  return p;
}

int16_t OwnLayer(const svgelement* e) {
  return Has(e, SVGML_CLASS_PRESENTATION) ? Short(e, kOffLayer) : kUndefinedShort;
}

int32_t OwnPlane(const svgelement* e) {
  return Has(e, SVGML_CLASS_PRESENTATION) ? Short(e, kOffPlane) : kUndefinedShort;
}

int EffectiveLayer(Walk& w, const svgelement* e) {
  int layer = get_canvas_layer(w.canvas);
  int16_t own = OwnLayer(e);
  if (own != kUndefinedShort) layer += own;
  return layer;
}

// The gradient of a gradient rectangle or arc; `shift` moves past an arc's
// own attributes.
CanvasGradient GradientOf(Walk& w, const svgelement* e) {
  CanvasGradient g{};
  g.type = Keyword(e, kOffGradType);
  const uint32_t colours[2] = {kOffGradColor1, kOffGradColor2}, opacities[2] = {kOffGradOpacity1, kOffGradOpacity2};
  for (int i = 0; i < 2; ++i) {
    uint32_t raw = Word(e, colours[i]);
    g.color[i] = Unset(raw) ? static_cast<uint32_t>(CANVAS_UNDEFINED) : Colour(w.view, raw);
    g.opacity[i] = Fixed16(Short(e, opacities[i]));
    if (g.opacity[i] == CANVAS_INHERIT) g.opacity[i] = CANVAS_UNDEFINED;
  }
  g.x0 = Canvas(Length(e, kOffShape0));
  g.y0 = Canvas(Length(e, kOffShape1));
  g.x1 = Canvas(Length(e, kOffShape2));
  g.y1 = Canvas(Length(e, kOffShape3));
  return g;
}

// An arc or gradient arc over its box; the canvas aligns its band.
int DrawArc(Walk& w, const svgelement* e, const CanvasPaint& paint, float x0, float y0, float x1, float y1) {
  const bool gradient = Number(e) == kTypeGradientArc;
  // A gradient arc keeps the same attributes after its gradient.
  const uint32_t shift = gradient ? kOffGradX - kOffShape0 : 0;
  svgml_length lt = Length(e, kOffArcWidth + shift);
  CanvasLength thickness = IsAutoZero(lt) ? At(0) : Canvas(lt);
  svgml_length ls = Length(e, kOffArcStart + shift);
  CanvasLength start = IsAutoZero(ls) ? NoLength() : Canvas(ls);
  float sweep;
  __builtin_memcpy(&sweep, reinterpret_cast<const uint8_t*>(e) + kOffArcSweep + shift, sizeof(sweep));
  CanvasPaint p = paint;
  p.cap = Keyword(e, kOffArcCap + shift);
  int align = Keyword(e, kOffArcAlign + shift);
  int16_t layer = OwnLayer(e);
  int32_t plane = OwnPlane(e);
  CanvasLength x = At(x0), y = At(y0), width = At(fmaxf(x1 - x0, 0)), height = At(fmaxf(y1 - y0, 0));
  if (!gradient) {
    return draw_canvas_arc(w.canvas, plane, layer, x, y, width, height, thickness, align, start, sweep, &p);
  }
  CanvasGradient g = GradientOf(w, e);
  return draw_canvas_gradient_arc(w.canvas, plane, layer, x, y, width, height, thickness, align, start, sweep, &p, &g);
}

// The element's box in the current frame; the flow moves to its end.
int Place(Walk& w, uint32_t at, float* x0, float* y0, float* x1, float* y1) {
  Ctx& c = Current(w);
  if (get_vertexes(c.flow_x, c.flow_y, c.frame_w, c.frame_h, w.view, at, x0, y0, x1, y1) != 0) return kPruliInvalid;
  c.flow_x = *x1;
  c.flow_y = *y1;
  return 0;
}

CanvasLength LengthOrNone(const svgelement* e, uint32_t offset) {
  svgml_length l = Length(e, offset);
  return IsAutoZero(l) ? NoLength() : Canvas(l);
}

// A text, textArc or textArea: its layout (looked up in the view's text
// blob before it is shaped again) painted through the canvas. A line that
// does not fit is logged and the walk goes on.
int DrawText(Walk& w, uint32_t at, const svgelement* e) {
  // A text from text-href takes its current text first: it is measured.
  if (update_svgml_text_href(w.view, at, w.mode == svgml_render::kModeTrack) != 0) return kPruliInvalid;
  e = get_svgml_elem(w.view, at, 0);
  if (e == nullptr) return kPruliInvalid;
  float x0, y0, x1, y1, start_x = 0, start_y = 0;
  const Ctx& c = Current(w);
  // The canvas anchors the text and bends it round its arc itself: it takes
  // the start the box was made from.
  if (Number(e) != kTypeTextArea &&
      get_text_start(w.view, at, c.flow_x, c.flow_y, c.frame_w, c.frame_h, &start_x, &start_y) != 0) {
    return kPruliInvalid;
  }
  if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
  if (Number(e) != kTypeTextArea) {
    x0 = start_x;
    y0 = start_y;
  }
  const char* text = get_svgml_elem_text(w.view, at);
  if (text == nullptr || text[0] == '\0') return 0;
  int length = 0;
  while (length < 0x7FFF && text[length] != '\0') ++length;
  gluecontext* ctx = w.view->ctx;
  textlayout layout;
  // A text that cannot be laid out draws nothing; the frame goes on.
  if (create_elem_text_layout(w.view, at, &layout) != 0) return 0;
  uint32_t style[2] = {kCanvasDefaultStyle, kCanvasDefaultStyle2};
  get_svgml_text_style(&style[0], &style[1], w.view, at);
  // The spans live on the stack: the element's own paint, then its tspans.
  CanvasTextSpan spans[kMaxSpans];
  int span_count = 0;
  if (initialize_canvas_text_spans(w.view, at, e, spans, kMaxSpans, &span_count) != 0 || span_count < 1) {
    textlayout_reset(ctx, &layout);
    return kPruliInvalid;
  }
  spans[0].length = static_cast<int16_t>(length);
  const bool grouped = Has(e, SVGML_CLASS_TEXT);
  int anchor = grouped ? Keyword(e, kOffTextAnchor) : kCanvasUndefinedKeyword;
  int overflow = grouped ? Keyword(e, kOffTextOverflow) : kCanvasUndefinedKeyword;
  auto* fonts = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  const CanvasLength x = At(x0), y = At(y0);
  int result = 0;
  uint32_t n = Number(e);
  if (n == kTypeTextArea) {
    draw_canvas_shaped_textarea(w.canvas, fonts, OwnPlane(e), OwnLayer(e), x, y, At(x1 - x0), At(y1 - y0),
                                Keyword(e, kOffTextAreaAlign), anchor, kCanvasUndefinedKeyword, CANVAS_UNDEFINED, style,
                                span_count, spans, &layout);
  } else {
    bool arc = n == kTypeTextArc;
    if (arc && Keyword(e, kOffTextArcWarping) == kCanvasTrue) style[0] |= kCanvasStyleWarping;
    result = draw_canvas_shaped_text(w.canvas, fonts, OwnPlane(e), OwnLayer(e), x, y, LengthOrNone(e, kOffTextWidth),
                                     LengthOrNone(e, arc ? kOffTextArcMaxWidth : kOffTextMaxWidth), NoLength(),
                                     arc ? LengthOrNone(e, kOffTextMaxWidth) : NoLength(),
                                     arc ? LengthOrNone(e, kOffTextArcStart) : NoLength(), kCanvasUndefinedKeyword,
                                     CANVAS_UNDEFINED, style, anchor, overflow, span_count, spans, &layout);
  }
  textlayout_reset(ctx, &layout);
  if (result == kPruliTooLarge) {
    const char* id = Has(e, SVGML_CLASS_IDENTITY) && e->id > 1 ? get_svgml_name(w.view, e->id) : nullptr;
    log_overflow_warning(w.view, id, text);
    return 0;
  }
  return result;
}

int DrawElement(Walk& w, uint32_t at, const svgelement* e) {
  float x0, y0, x1, y1;
  const CanvasPaint paint = PaintOf(w, e);
  const int16_t layer = OwnLayer(e);
  const int32_t plane = OwnPlane(e);
  int result = 0;
  switch (Number(e)) {
    case kTypeRect: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      svgml_length lrx = Length(e, kOffShape2), lry = Length(e, kOffShape3);
      CanvasLength rx = IsAutoZero(lrx) ? NoLength() : Canvas(lrx), ry = IsAutoZero(lry) ? NoLength() : Canvas(lry);
      result = draw_canvas_rect(w.canvas, plane, layer, At(x0), At(y0), At(x1 - x0), At(y1 - y0), rx, ry, &paint);
      break;
    }
    case kTypeArc:
    case kTypeGradientArc:
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      result = DrawArc(w, e, paint, x0, y0, x1, y1);
      break;
    case kTypeGradientRect: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      CanvasGradient g = GradientOf(w, e);
      result = draw_canvas_gradient_rect(w.canvas, plane, layer, At(x0), At(y0), At(x1 - x0), At(y1 - y0), &paint, &g);
      break;
    }
    case kTypeCircle:
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      result = draw_canvas_circle(w.canvas, plane, layer, At((x0 + x1) / 2), At((y0 + y1) / 2),
                                  At(fminf(x1 - x0, y1 - y0) / 2), &paint);
      break;
    case kTypeLine: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      // A line without a stroke colour is drawn in its fill.
      bool use_fill = Unset(paint.stroke_color);
      CanvasPaint p = paint;
      if (use_fill && p.stroke_opacity != CANVAS_UNDEFINED) p.fill_opacity = p.stroke_opacity;
      result = draw_canvas_line(w.canvas, plane, layer, At(x0), At(y0), At(x1), At(y1), &p, use_fill ? 1 : 0);
      break;
    }
    case kTypePath: {
      if (svgml_detail::Read8(e, kOffPathPresent) != 1) return 0;
      uint32_t capacity = svgml_detail::Read16(e, kOffPathCapacity);
      GLPathData path;
      if (kOffPathData + capacity > e->own_size ||
          gfxPathFromData(reinterpret_cast<const uint8_t*>(e) + kOffPathData, capacity, &path) != 0) {
        return Fail();
      }
      if (path.header->length <= 0) return 0;
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      result = draw_canvas_path(w.canvas, plane, layer, &path, &paint);
      break;
    }
    case kTypeTexture:
      if (w.mode == svgml_render::kModeDraw && is_canvas_layer_drawable(w.canvas, layer) != 0) {
        glueWriteLogEntry(w.view->record->path, 0, kPruliNotSupported, "Texture elements not supported", nullptr,
                          nullptr);
      }
      return 0;
    case kTypeText:
    case kTypeTextArc:
    case kTypeTextArea:
      result = DrawText(w, at, e);
      break;
    default:
      if (Has(e, SVGML_CLASS_PRESENTATION) && Number(e) != kTypeG) Place(w, at, &x0, &y0, &x1, &y1);
      return 0;
  }
  return result == 0 ? 0 : PRULI_REPORT(result);
}

// An image over its context's area, from the asset cache. False when it
// is not available (no reference, or nothing could be drawn from it): its
// children are then passed over, and a sync image turns async so that
// later frames do not wait for it.
bool DrawImage(Walk& w, svgelement* e) {
  const char* href = reinterpret_cast<const char*>(e) + kOffImageHref;
  uint32_t length = 0;
  while (length < kImageHrefSize && href[length] != '\0') ++length;
  if (length == 0 || length == kImageHrefSize) return false;
  gluecontext* ctx = w.view->ctx;
  if (glueIsEnabled(ctx, kGlueFeatureLowPowerRole) && glueGetLopowerMode(ctx) != 0) {
    svgml_detail::Write8(e, kOffImageLoad, static_cast<uint8_t>(kKeyAsync));
  }
  bool sync = Enum(e, kOffImageLoad) == kKeySync;
  // The path buffer lives on the stack: a frame allocates nothing.
  char path[kPathSize];
  int result = make_svgml_path(ctx, w.view->record->path, href, path, static_cast<int>(sizeof(path)));
  if (result == 0) {
    int source[4];
    for (int i = 0; i < 4; ++i) {
      int16_t v = Short(e, kOffImageSource + 2 * static_cast<uint32_t>(i));
      source[i] = v == kUndefinedShort ? 0 : v;
    }
    // The cache takes the file's type from the file: a load mode handed on
    // as a type would read a sync image as raw bytes. Sync images were
    // loaded when the view was read.
    result = draw_canvas_image(w.canvas, OwnPlane(e), OwnLayer(e), kCacheTypeFromFile, path, source[0], source[1],
                               source[2], source[3], nullptr);
  }
  if (result == 0) return true;
  if (sync) svgml_detail::Write8(e, kOffImageLoad, static_cast<uint8_t>(kKeyAsync));
  return false;
}

// Whether a drawn container gets a paint event in this phase (1 before
// its children, 2 after them).
bool PaintEventRequired(Walk& w, const svgelement* e, int phase) {
  uint32_t n = Number(e);
  if (!IsDrawableContainer(n) || w.mode == svgml_render::kModeAriaLabel ||
      w.view->record->post_event_handler == nullptr) {
    return false;
  }
  int when = Enum(e, kOffPaintEvents);
  bool widget = n == kTypeWidget && (when == kPaintBefore || when == kPaintAfter || when == kPaintAll);
  if (!widget && n != kTypeCanvas) return false;
  if (phase == 2) return w.mode == svgml_render::kModeDraw && widget && (when == kPaintAfter || when == kPaintAll);
  return w.mode == svgml_render::kModeDraw || when != kPaintAfter;
}

// The view's event handler called through the canvas, which in its
// measuring modes takes the area of the element instead.
int PaintThroughCanvas(void* view, int, void* user, float, int32_t element, int32_t, int32_t event, float, float,
                       int phase) {
  auto* v = static_cast<svgml*>(view);
  const Walk* w = static_cast<const Walk*>(user);
  return v->record->post_event_handler(v, kSystemSource, static_cast<uint32_t>(element), w->time,
                                       static_cast<uint32_t>(event), phase, 0, 0);
}

// The paint event of a container, through the view's event handler; a
// canvas element's paint context draws while it runs. Selecting and
// tracking hand it to the canvas, which measures where it may paint.
int SendPaintEvent(Walk& w, uint32_t at, int phase) {
  if (at < w.view->first_offset || at >= w.view->end_offset) return Fail();
  const bool selecting = w.mode == svgml_render::kModeSelect;
  if (selecting || w.mode == svgml_render::kModeTrack) {
    if (selecting && set_canvas_name(w.canvas, static_cast<int32_t>(at)) != 0) return Fail();
    int result = draw_canvas_callback(w.canvas, kUndefinedShort, kUndefinedShort, kCanvasUndefinedKeyword, w.view, &w,
                                      static_cast<int32_t>(at), static_cast<int32_t>(w.time),
                                      static_cast<int32_t>(kPaintEvent), phase, PaintThroughCanvas);
    return result == 0 ? 0 : Fail();
  }
  if (w.mode != svgml_render::kModeDraw) return 0;
  set_svgml_painting_element(w.view, at);
  int result = w.view->record->post_event_handler(w.view, kSystemSource, at, w.time, kPaintEvent, phase, 0, 0);
  set_svgml_painting_element(nullptr, SVGML_NO_OFFSET);
  return result == 0 ? 0 : Fail();
}

// Pushes the context of a context element and applies its paint state,
// area and transforms.
int OpenContext(Walk& w, uint32_t at, const svgelement* e, bool root) {
  uint32_t n = Number(e);
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (IsViewport(n) || n == kTypeImage) {
    if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
  }
  Ctx& parent = Current(w);
  float parent_flow_x = parent.flow_x, parent_flow_y = parent.flow_y;
  float frame_w = parent.frame_w, frame_h = parent.frame_h;
  if (PushContext(w, at) != 0) return kPruliInvalid;
  Ctx& c = Current(w);
  if (Has(e, SVGML_CLASS_PRESENTATION)) {
    if (w.mode == svgml_render::kModeTrack) svgml_render::StartContainerTracking(w, e);
    if (set_canvas_layer(w.canvas, Short(e, kOffLayer)) != 0 || set_canvas_plane(w.canvas, Short(e, kOffPlane)) != 0 ||
        set_canvas_color(w.canvas, kCanvasUndefinedKeyword, Keyword(e, kOffVisibility),
                         Fixed16(Short(e, kOffBrightness)), Fixed16(Short(e, kOffOpacity)),
                         Colour(w.view, Word(e, kOffFill)), Fixed16(Short(e, kOffFillOpacity))) != 0) {
      return Fail();
    }
  }
  GraphicsTransform t{w.graphics};
  if (IsViewport(n) || n == kTypeImage) {
    c.frame_w = x1 - x0;
    c.frame_h = y1 - y0;
    // The placement has applied the anchor already.
    // The canvas takes the overflow: what may paint outside the area (an
    // image's overflow is visible). A root without one is hidden.
    int overflow = IsViewport(n) ? Enum(e, kOffVpOverflow) : static_cast<int>(kKeyVisible);
    int full_area = static_cast<uint8_t>(overflow);
    if (root && overflow == kKeyUndefined) full_area = kKeyHidden;
    if (set_canvas_area(w.canvas, At(x0), At(y0), At(c.frame_w), At(c.frame_h), NoLength(), NoLength(),
                        CANVAS_UNDEFINED, CANVAS_UNDEFINED, CANVAS_UNDEFINED, full_area, 0) != 0) {
      return Fail();
    }
    if (IsViewport(n)) ApplySection(&t, e, 0, 0, c.frame_w, c.frame_h);
    // A root without an overflow clips as hidden does.
    if (IsViewport(n) && (overflow == kKeyHidden || (root && overflow == kKeyUndefined)) &&
        set_graphics_clipping(w.graphics, 0, 0, c.frame_w, c.frame_h) != 0) {
      return Fail();
    }
  } else if (n == kTypeG) {
    ApplyGroup(&t, e, frame_w, frame_h, parent_flow_x, parent_flow_y);
  }
  if (!IsViewport(n)) return 0;
  // A container wholly outside the clip is passed over.
  bool moved = w.mode == svgml_render::kModeTrack && (c.tracking & kPositionChanged) != 0;
  if (!moved && Enum(e, kOffVpOverflow) != kKeyVisible) {
    auto extent = [&](uint32_t at) {
      svgml_length l = Length(e, at);
      bool fixed_zero = (l.flags & 3) == 0 && Tiny(l.absolute) && Tiny(l.percent);
      return fixed_zero ? At(1) : CanvasLength{0, 100, 0};
    };
    if (canvas_cliptest(w.canvas, At(0), At(0), extent(kOffVpWidth), extent(kOffVpHeight)) != 0) return kPassOver;
  }
  return BeginSurface(w, at, e);
}

// Closes an open element; its parent.
uint32_t PopContextElement(Walk& w, uint32_t open) {
  const svgelement* e = get_svgml_elem(w.view, open, 0);
  if (e == nullptr) return SVGML_NO_OFFSET;
  if (!IsContextElement(Number(e))) return e->parent;
  if (w.depth <= 1 || Current(w).element != open) return Fail(), SVGML_NO_OFFSET;
  if (w.mode == svgml_render::kModeTrack) svgml_render::CloseContainerTracking(w, const_cast<svgelement*>(e));
  svgml_rect changed = Current(w).changed;
  uint64_t mask = 0;
  if (Current(w).surface != 0) {
    if (EndSurface(w, open, e, &mask) != 0) return Fail(), SVGML_NO_OFFSET;
    if (PaintEventRequired(w, e, 2) && SendPaintEvent(w, open, 2) != 0) return SVGML_NO_OFFSET;
  }
  // A mask no surface took is let go.
  DropMask(w);
  if (pop_canvas_context(w.canvas) != 0) {
    if (mask != 0) free_canvas_asset(w.canvas, mask);
    return Fail(), SVGML_NO_OFFSET;
  }
  --w.depth;
  Current(w).changed = svgml_render::UniteRects(Current(w).changed, changed);
  if (mask != 0) {
    // A usemask's surface masks what the context around it composes; a
    // second one where a mask is installed already is let go.
    if (is_canvas_asset_valid(w.canvas, mask) == 0 || get_canvas_mask(w.canvas) != 0 ||
        set_canvas_mask(w.canvas, mask) != 0) {
      free_canvas_asset(w.canvas, mask);
    }
  }
  return e->parent;
}

// Whether a g has a descendant worth drawing.
bool GroupHasContent(Walk& w, uint32_t at, const svgelement* g) {
  uint32_t end = at + g->subtree_size;
  for (uint32_t d = at + g->own_size; d < end;) {
    const svgelement* e = get_svgml_elem(w.view, d, 0);
    if (e == nullptr || e->own_size == 0) return false;
    uint32_t n = Number(e);
    if (Has(e, SVGML_CLASS_PRESENTATION)) {
      int display = Enum(e, kOffDisplay);
      bool shown = !HiddenDisplay(display);
      bool moved = w.mode == svgml_render::kModeTrack && Has(e, SVGML_CLASS_EVENTS) &&
                   (svgml_detail::Read8(e, kSvgmlChangeFlagsOffset) & 0x40) != 0;
      if ((shown || moved) && n != kTypeG) return true;
      if (n == kTypeG && shown) {
        d += e->own_size;
        continue;
      }
    } else if (n == kTypeSection || n == kTypeA) {
      d += e->own_size;
      continue;
    }
    d += e->subtree_size;
  }
  return false;
}

// An element the inspector highlights: its corners before its transformation,
// with the matrix, go to the highlight list. A text's box moves up by its
// height; a line's zero side is widened by half its stroke.
void AddInspectorHighlight(Walk& w, uint32_t at, const svgelement* e) {
  float points[8];
  GLMatrix matrix;
  int frame_w = 0, frame_h = 0;
  if (get_elem_vertexes(w.view, SVGML_NO_OFFSET, &frame_w, &frame_h, at, 8, points, &matrix) != 0) return;
  float rect[4] = {points[0], points[1], points[4], points[5]};
  const uint32_t n = Number(e);
  if (n == kTypeText) {
    const float up = points[5] - points[3];
    rect[1] -= up;
    rect[3] -= up;
  } else if (n == kTypeLine) {
    float half = 0.5f;
    if (Has(e, SVGML_CLASS_PRESENTATION)) {
      svgml_length sw = Length(e, kOffStrokeWidth);
      if (!IsAutoZero(sw)) half = sw.absolute / 2;
    }
    for (int axis = 0; axis < 2; ++axis) {
      float& lo = rect[axis];
      float& hi = rect[axis + 2];
      if (__builtin_fabsf(hi - lo) < 0.01f) {
        lo -= half;
        hi += half;
      }
      if (hi < lo) {
        const float t = lo;
        lo = hi;
        hi = t;
      }
    }
  }
  add_inspector_highlight(w.view, rect, &matrix, static_cast<int>(sizeof(matrix)));
}

// The place in the flow that drawing the element would take, without the
// drawing.
int PlaceOnly(Walk& w, uint32_t at, const svgelement* e) {
  float x0, y0, x1, y1;
  uint32_t n = Number(e);
  if (n == kTypeTexture || n == kTypeG || !Has(e, SVGML_CLASS_PRESENTATION)) return 0;
  return Place(w, at, &x0, &y0, &x1, &y1) != 0 ? kPruliInvalid : 0;
}

// Elements whose drawing a tracking pass may leave out when they are not
// tracked: it records nothing of them. Texts from a text-href are drawn
// (they take their current text there), paths too (an empty one takes no
// place).
bool PassableWhenUntracked(const svgelement* e) {
  switch (Number(e)) {
    case kTypeRect:
    case kTypeArc:
    case kTypeGradientArc:
    case kTypeGradientRect:
    case kTypeCircle:
    case kTypeLine:
      return true;
    case kTypeText:
    case kTypeTextArc:
    case kTypeTextArea:
      return !Has(e, SVGML_CLASS_TEXT) || static_cast<uint16_t>(Short(e, kOffTextHref)) <= SVGML_NAME_NONE;
    default:
      return false;
  }
}

// Whether a frame limited to part of the window may pass the element over:
// the tracking pass that found the part placed it (its display rectangle,
// what it painted then, with no change since) wholly outside, and nothing
// it is drawn into is an offscreen surface of its own.
bool OutsideLimit(const Walk& w, const svgelement* e) {
  if (!w.limited || !Has(e, SVGML_CLASS_PRESENTATION) || !Has(e, SVGML_CLASS_EVENTS)) return false;
  if (Number(e) == kTypePath) return false;  // an empty path takes no place: it is drawn
  if ((svgml_detail::Read8(e, kSvgmlChangeFlagsOffset) & (kPositionChanged | 0x20)) != 0) return false;
  for (int i = 0; i < w.depth; ++i) {
    if (w.stack[i].surface != 0) return false;
  }
  svgml_rect r{};
  if (get_svgelem_display_rect(e, &r) != 0 || svgml_render::IsEmpty(r) || r.width <= 0 || r.height <= 0) return false;
  const svgml_rect& a = w.limit;
  return r.x + r.width <= a.x || a.x + a.width <= r.x || r.y + r.height <= a.y || a.y + a.height <= r.y;
}

int WalkElements(Walk& w, uint32_t first, uint32_t end) {
  uint32_t open = SVGML_NO_OFFSET;
  int result = 0;
  for (uint32_t at = first; at < end && result == 0;) {
    svgelement* e = get_svgml_elem(w.view, at, 0);
    if (e == nullptr || e->own_size < kSvgmlElemHeaderSize || e->subtree_size < e->own_size) {
      result = Fail();
      break;
    }
    uint32_t after = at + e->subtree_size;
    if ((e->type & SVGML_CLASS_NOT_DRAWN) != 0) {
      at = after;
      continue;
    }
    while (open != SVGML_NO_OFFSET && open != e->parent) {
      open = PopContextElement(w, open);
      if (open == SVGML_NO_OFFSET && w.depth > 1) result = kPruliInvalid;
    }
    if (result != 0) break;
    uint32_t n = Number(e);
    if (Has(e, SVGML_CLASS_PRESENTATION) && Enum(e, kOffDisplay) != kKeyUndefined) {
      int display = get_display(w.view, at);
      if (HiddenDisplay(display)) {
        if (w.mode == svgml_render::kModeTrack) svgml_render::TrackHidden(w, e);
        at = after;
        continue;
      }
      if (requires_set_flexible_element_size(e, display)) {
        if (set_flexible_element_size(w.view, at, e, display) != 0) {
          result = kPruliInvalid;
          break;
        }
        e = get_svgml_elem(w.view, at, 0);
      }
    }
    if (n == kTypeG && !GroupHasContent(w, at, e)) {
      at = after;
      continue;
    }
    int layer = EffectiveLayer(w, e);
    if (OwnLayer(e) != kUndefinedShort && layer > w.pass_layer && layer < w.next_layer) {
      w.next_layer = layer;
    }
    bool context = IsContextElement(n);
    const bool labelling = w.mode == svgml_render::kModeAriaLabel;
    bool labelled = labelling && (at == w.view->first_offset || has_svgml_aria_label(e) != 0);
    if (labelled && reset_canvas_bounding_box(w.canvas) != 0) {
      result = Fail();
      break;
    }
    // In select mode a hit is told by the element it lands in.
    const bool selecting = w.mode == svgml_render::kModeSelect;
    if (selecting && set_canvas_name(w.canvas, static_cast<int32_t>(at)) != 0) {
      result = Fail();
      break;
    }
    if (context) {
      result = OpenContext(w, at, e, at == w.view->first_offset);
      open = at;
      if (result == kPassOver) {
        // The container and its subtree are passed over; its context closes
        // when the walk moves on.
        result = 0;
        at = after;
        continue;
      }
      if (result != 0) break;
      // A container's whole area is its box; one that takes pointer events
      // in its interior is hit there as a whole, its subtree unvisited.
      if ((labelling || w.bounding) && IsViewport(n)) {
        canvas_process_elem_bounding_box(w.canvas, 0, 0, Current(w).frame_w, Current(w).frame_h);
      }
      if (selecting && IsViewport(n) && Has(e, SVGML_CLASS_EVENTS) && Enum(e, kOffPointerEvents) == kPointerInterior) {
        canvas_process_elem_bounding_box(w.canvas, 0, 0, Current(w).frame_w, Current(w).frame_h);
        at = after;
        continue;
      }
    } else if (e->own_size < e->subtree_size) {
      open = at;
    }
    if (w.mode == svgml_render::kModeDraw && glueIsEnabled(w.view->ctx, kGlueFeatureInspector) &&
        is_inspector_highlight_offset(w.view, at) != 0) {
      AddInspectorHighlight(w, at, e);
    }
    // Elements that paint are tracked; a canvas element paints in its paint
    // event.
    bool tracked = w.mode == svgml_render::kModeTrack && (!context || n == kTypeImage || n == kTypeCanvas) &&
                   svgml_render::BeginElementTracking(w, e);
    if (tracked && (set_canvas_element_tracking(w.canvas, 1) != 0 || reset_canvas_bounding_box(w.canvas) != 0)) {
      result = Fail();
      break;
    }
    if (context && PaintEventRequired(w, e, 1)) result = SendPaintEvent(w, at, 1);
    bool shown = true;
    if (result != 0) {
      // The tracking of the element ends below; the pass ends after it.
    } else if (!context) {
      // A painting element that changes nothing the pass is after still
      // takes its place in its siblings' flow.
      bool passed = !w.bounding && ((w.mode == svgml_render::kModeTrack && !tracked && PassableWhenUntracked(e)) ||
                                    OutsideLimit(w, e));
      result = passed ? PlaceOnly(w, at, e) : DrawElement(w, at, e);
    } else if (n == kTypeImage) {
      shown = DrawImage(w, e);
    }
    if (tracked) {
      // What the element painted is what the canvas measured of it.
      GraphicsArea area{};
      get_canvas_bounding_box(w.canvas, &area);
      set_canvas_element_tracking(w.canvas, 0);
      w.element_rect = svgml_render::FromArea(area);
      svgml_render::EndElementTracking(w, get_svgml_elem(w.view, at, 0));
    }
    if (result != 0) break;
    if (labelled) {
      GraphicsArea area{};
      get_canvas_bounding_box(w.canvas, &area);
      svgml_rect box = svgml_render::FromArea(area);
      extract_svgml_aria_label(w.view, at, &box);
      // Handlers asked for texts may have edited the view.
      e = get_svgml_elem(w.view, at, 0);
      if (e == nullptr) {
        result = Fail();
        break;
      }
    }
    if (!shown) {
      // A missing image is looked for again by the next tracking pass.
      svgelement* image = get_svgml_elem(w.view, at, 0);
      if (w.mode == svgml_render::kModeTrack && image != nullptr && Has(image, SVGML_CLASS_EVENTS)) {
        uint8_t flags = svgml_detail::Read8(image, kSvgmlChangeFlagsOffset);
        svgml_detail::Write8(image, kSvgmlChangeFlagsOffset, static_cast<uint8_t>(flags | kPositionChanged));
      }
      at = after;
      continue;
    }
    at += e->own_size;
  }
  while (open != SVGML_NO_OFFSET) {
    uint32_t parent = PopContextElement(w, open);
    if (parent == SVGML_NO_OFFSET && w.depth > 1) {
      if (result == 0) result = kPruliInvalid;
      break;
    }
    open = parent;
  }
  // Contexts left open by a failure are closed so the canvas stays balanced.
  while (w.depth > 1) {
    DropMask(w);
    if (Current(w).surface != 0) {
      set_canvas_surface(w.canvas, 0);
      pop_canvas_context(w.canvas);
      free_canvas_asset(w.canvas, Current(w).surface);
      Current(w).surface = 0;
      DropMask(w);
    }
    pop_canvas_context(w.canvas);
    --w.depth;
    if (result == 0) result = Fail();
  }
  return result;
}

bool CheckView(const svgml* view) {
  if (!svgml_detail::IsView(view) || view->first_offset < kSvgmlFirstOffset || view->end_offset < view->first_offset) {
    return false;
  }
  uint32_t size = view->end_offset - view->first_offset;
  return size <= kMaxBuffer && (size == 0 || size >= kSvgmlElemHeaderSize);
}

// A rectangle filled with an opaque colour on the graphics layer.
int FillRect(void* graphics, uint32_t abgr, const GfxRect& rect) {
  GfxBrush brush{};
  brush.type = kGfxBrushSolid;
  brush.solid = GfxBrushSolid{static_cast<uint8_t>(abgr), static_cast<uint8_t>(abgr >> 8),
                              static_cast<uint8_t>(abgr >> 16), static_cast<uint8_t>(abgr >> 24)};
  const GfxStroke none{};
  return draw_graphics_rect(graphics, rect.x0, rect.y0, 0, 0, rect.x1 - rect.x0, rect.y1 - rect.y0, 1, 1, &brush, &none,
                            GfxPaintOrderFillFirst);
}

// The layout grid: lines 8 units apart, every fourth one stronger.
int DrawGrid(void* canvas, int width, int height) {
  if (set_canvas_rendering_layer(canvas, 0) != 0) return Fail();
  CanvasPaint paint = canvas_inherited_paint();
  paint.stroke_color = 0x0000FF00u;
  paint.stroke_opacity = CANVAS_FIXED_ONE;
  paint.stroke_width = At(1);
  auto line = [&](float x0, float y0, float x1, float y1, int at) {
    paint.opacity = at % 32 == 0 ? 0x8000 : 0x4000;
    return draw_canvas_line(canvas, kGridPlane, kUndefinedShort, At(x0), At(y0), At(x1), At(y1), &paint, 0);
  };
  int result = 0;
  for (int x = 8; x < width && result == 0; x += 8) {
    result = line(static_cast<float>(x), 0, static_cast<float>(x), static_cast<float>(height), x);
  }
  for (int y = 8; y < height && result == 0; y += 8) {
    result = line(0, static_cast<float>(y), static_cast<float>(width), static_cast<float>(y), y);
  }
  return result;
}

// The inspector's highlight list, drawn over the views in translucent red
// on the top plane, each rectangle under its own matrix; then emptied.
int DrawInspectorHighlight(gluecontext* ctx, void* canvas) {
  if (set_canvas_rendering_layer(canvas, 0) != 0) return Fail();
  void* graphics = glueGetGraphics(ctx);
  CanvasPaint paint = canvas_inherited_paint();
  paint.fill_color = 0x0000FFu;  // red (the canvas takes BGR, alpha from the opacities)
  paint.fill_opacity = CANVAS_FIXED_ONE;
  paint.opacity = 19660;  // 0.3
  paint.stroke_color = CANVAS_COLOR_NONE;
  float rects[4 * kHighlightBatch];
  GLMatrix matrices[kHighlightBatch];
  int count = 0;
  int result = 0;
  for (int first = 0; result == 0; first += kHighlightBatch) {
    int got = 0;
    if (get_inspector_svgml_highlight_from(first, rects, matrices, static_cast<int>(sizeof(GLMatrix)), kHighlightBatch,
                                           &got, &count) != 0) {
      result = Fail();
      break;
    }
    for (int i = 0; i < got && result == 0; ++i) {
      const float* r = rects + 4 * i;
      const int x = static_cast<int>(r[0]), y = static_cast<int>(r[1]);
      const int width = static_cast<int>(r[2] - r[0]), height = static_cast<int>(r[3] - r[1]);
      if (width == 0 || height == 0) continue;
      if (push_canvas_context(canvas) != 0) {
        result = Fail();
        break;
      }
      if (set_graphics_matrix(graphics, &matrices[i]) != 0 ||
          draw_canvas_rect(canvas, kGridPlane, kUndefinedShort, At(static_cast<float>(x)), At(static_cast<float>(y)),
                           At(static_cast<float>(width < 0 ? -width : width)),
                           At(static_cast<float>(height < 0 ? -height : height)), NoLength(), NoLength(),
                           &paint) != 0) {
        result = Fail();
      }
      if (pop_canvas_context(canvas) != 0 && result == 0) result = Fail();
    }
    if (first + got >= count || got == 0) break;
  }
  clear_inspector_highlight();
  return result;
}

}  // namespace

extern "C" {

int get_svgml_background(svgml* view, uint32_t* out_colour, int* out_clear) {
  if (!CheckView(view) || out_colour == nullptr || out_clear == nullptr) return Fail();
  const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  if (root == nullptr || !IsDrawableContainer(Number(root))) return Fail();
  void* canvas = glueGetCanvas(view->ctx);
  if (canvas == nullptr) return Fail();
  if (is_canvas_plane_visible(canvas, Short(root, kOffPlane)) == 0) {
    *out_colour = 0;
    *out_clear = 1;
    return 0;
  }
  uint32_t fill = get_svgml_color(view, Word(root, kOffViewportFill));
  if (fill == 0xDD000000u) {
    *out_colour = 0;
    *out_clear = glueGetZLevel(view->ctx) <= 0 ? 1 : 0;
  } else if (fill == 0xE0000000u || fill == 0xFF000000u) {
    *out_colour = 0;
    *out_clear = 0;
  } else {
    *out_colour = fill < 0x1000000u ? fill + 0xFF000000u : 0xFF000000u;
    *out_clear = 1;
  }
  return 0;
}

int draw_one_svgml_layer(svgml* view, int pass_layer, int* out_next_layer, uint32_t first, uint32_t end) {
  if (out_next_layer == nullptr || !CheckView(view)) return Fail();
  *out_next_layer = kNoNextLayer;
  if (first < view->first_offset || first >= view->end_offset || end <= view->first_offset || end > view->end_offset) {
    return Fail();
  }
  void* canvas = glueGetCanvas(view->ctx);
  void* graphics = glueGetGraphics(view->ctx);
  if (canvas == nullptr || graphics == nullptr) return Fail();
  Walk w{};
  w.view = view;
  w.canvas = canvas;
  w.graphics = graphics;
  w.mode = svgml_render::CanvasMode(canvas);
  // Drawing collects the boxes of the element kinds the host asked for,
  // unless the performance is being recorded.
  if (w.mode == svgml_render::kModeDraw && get_canvas_bounding_box_mode(canvas) == 0 &&
      (glueGetBoundingBoxTypes(view->ctx) & kBoxTypeImage) != 0 && begin_canvas_bounding_box(canvas) != 0) {
    return Fail();
  }
  if (is_performance_recording_enabled() != 0 && get_canvas_bounding_box_mode(canvas) != 0) {
    end_canvas_bounding_box(canvas);
  }
  w.bounding = get_canvas_bounding_box_mode(canvas) != 0;
  w.pass_layer = pass_layer;
  w.time = glueMonotonicTime(view->ctx);
  w.next_layer = kNoNextLayer;
  w.element_rect = svgml_render::EmptyRect();
  int lx = 0, ly = 0, lw = 0, lh = 0;
  if (w.mode == svgml_render::kModeDraw && glueGetFrameArea(view->ctx, &lx, &ly, &lw, &lh) == 1) {
    w.limited = true;
    w.limit = svgml_rect{static_cast<int16_t>(lx), static_cast<int16_t>(ly), static_cast<int16_t>(lw),
                         static_cast<int16_t>(lh)};
  }
  w.depth = 1;
  Ctx& base = w.stack[0];
  base = Ctx{};
  base.element = SVGML_NO_OFFSET;
  base.frame_w = static_cast<float>(view->record->view_width);
  base.frame_h = static_cast<float>(view->record->view_height);
  base.changed = svgml_render::EmptyRect();
  int depth = get_canvas_depth(canvas);
  int result = WalkElements(w, first, end);
  if (result == 0 && get_canvas_depth(canvas) != depth) result = Fail();
  if (w.mode == svgml_render::kModeTrack) {
    svgml_render::ModeState* mode = svgml_render::GetMode(view->ctx);
    mode->base_changed = svgml_render::UniteRects(mode->base_changed, w.stack[0].changed);
  }
  bool layered = w.mode == svgml_render::kModeDraw || w.mode == svgml_render::kModeSelect;
  *out_next_layer = layered ? w.next_layer : kNoNextLayer;
  return result;
}

int draw_one_svgml(svgml* view) {
  if (!CheckView(view)) return Fail();
  // The frame that walks the view answers the redraw its changes asked for:
  // the next change asks the host again.
  view->state_flags &= ~static_cast<uint32_t>(SVGML_VIEW_REDRAW);
  if (view->first_offset == view->end_offset || (view->load_flags & (SVGML_LOAD_READ_ONLY | kLoadNotDrawn)) != 0) {
    return 0;
  }
  gluecontext* ctx = view->ctx;
  void* canvas = glueGetCanvas(ctx);
  void* graphics = glueGetGraphics(ctx);
  if (canvas == nullptr || graphics == nullptr) return Fail();
  if (set_canvas_plane_mask(canvas, glueGetDrawPlanes(ctx)) != 0 || reset_canvas_context(canvas) != 0) return Fail();
  int mode = svgml_render::CanvasMode(canvas);
  float vw = static_cast<float>(view->record->view_width), vh = static_cast<float>(view->record->view_height);
  float cw = 0, ch = 0;
  get_canvas_size(canvas, &cw, &ch);
  bool pushed = false;
  int result = 0;
  auto check = [&](int r) {
    if (r != 0 && result == 0) result = Fail();
  };
  auto push = [&] {
    if (pushed) return;
    check(push_canvas_context(canvas));
    pushed = result == 0;
  };
  auto degrees = [](float d) { return ToFixed(d); };
  const CanvasLength zero = At(0);
  if ((vw < vh && ch < cw) || (vw > vh && cw < ch)) {
    // The view is turned onto a canvas of the other orientation.
    push();
    check(set_canvas_area(canvas, zero, zero, At(vw), At(vh), NoLength(), NoLength(), CANVAS_UNDEFINED,
                          CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, 0));
    if (vw < vh) {
      check(set_canvas_rotation(canvas, degrees(-90), 0, 0, CANVAS_FIXED_ONE));
      check(set_graphics_translation(graphics, -vw, 0, 0));
    } else {
      check(set_canvas_rotation(canvas, degrees(90), 0, 0, CANVAS_FIXED_ONE));
      check(set_graphics_translation(graphics, 0, -vh, 0));
    }
  }
  int32_t dw = view->record->undefined_values[0], dh = view->record->undefined_values[1];
  if (dw != PRULI_UNDEFINED && dh != PRULI_UNDEFINED && vw > 0 && vh > 0 &&
      (dw != view->record->view_width || dh != view->record->view_height)) {
    push();
    check(set_graphics_scale(graphics, static_cast<float>(dw) / vw, static_cast<float>(dh) / vh, 1));
  }
  float rotation = view->record->nan_values[0], scale = view->record->nan_values[1];
  if (!isnan(rotation)) {
    push();
    check(set_graphics_translation(graphics, vw / 2, vh / 2, 0));
    check(set_canvas_rotation(canvas, degrees(rotation), 0, 0, CANVAS_FIXED_ONE));
    check(set_graphics_translation(graphics, -vw / 2, -vh / 2, 0));
  }
  if (scale > 0.001f) {
    push();
    check(set_graphics_translation(graphics, vw / 2, vh / 2, 0));
    check(set_graphics_scale(graphics, scale, scale, 1));
    check(set_graphics_translation(graphics, -vw / 2, -vh / 2, 0));
  }
  const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  if (result == 0 && (root == nullptr || !IsDrawableContainer(Number(root)))) result = Fail();
  if (result == 0) {
    svgml_length lx = Length(root, kOffVpX), ly = Length(root, kOffVpY);
    svgml_length lw = Length(root, kOffVpWidth), lh = Length(root, kOffVpHeight);
    float x = Resolve(lx, vw), y = Resolve(ly, vh), w = Resolve(lw, vw), h = Resolve(lh, vh);
    uint32_t colour = 0;
    int clear = 0;
    if (get_svgml_background(view, &colour, &clear) != 0) {
      result = kPruliInvalid;
    } else if (mode == svgml_render::kModeTrack) {
      svgml_render::TrackRoot(view, graphics, const_cast<svgelement*>(root), GfxRect{x, y, x + w, y + h});
    } else if (mode == svgml_render::kModeDraw && clear != 0 && (x > 0 || y > 0 || x + w < vw || y + h < vh)) {
      if (FillRect(graphics, colour, GfxRect{x, y, x + w, y + h}) != 0) result = Fail();
    }
  }
  for (int layer = 0; result == 0;) {
    if (set_canvas_rendering_layer(canvas, layer) != 0) {
      result = Fail();
      break;
    }
    int next = kNoNextLayer;
    result = draw_one_svgml_layer(view, layer, &next, view->first_offset, view->end_offset);
    if (result != 0) {
      reset_canvas_context(canvas);
      pushed = false;
      glueSetDrawError(ctx, result);
      glueLogPrint(__FILE__, __LINE__, 3, nullptr, "PRULI: Draw error %d", result);
      break;
    }
    if (next == kNoNextLayer) break;
    layer = next;
  }
  if (pushed && pop_canvas_context(canvas) != 0 && result == 0) result = Fail();
  set_canvas_rendering_layer(canvas, 0);
  return result;
}

int draw_svgml(svgml* view) {
  if (view == nullptr) return 0;
  pulse_recording(PerformanceHookFPS);
  svgml* bottom = find_bottommost_visible_svgml(view);
  if (bottom == nullptr) return kPruliNotFound;
  gluecontext* ctx = bottom->ctx;
  void* canvas = glueGetCanvas(ctx);
  if (canvas == nullptr || glueGetGraphics(ctx) == nullptr) return Fail();
  uint32_t colour = 0;
  int clear = 0;
  // The display event clears the draw error of an earlier frame. The canvas
  // draws the context's planes.
  if (set_canvas_plane_mask(canvas, glueGetDrawPlanes(ctx)) != 0) return Fail();
  bool drawing = svgml_render::CanvasMode(canvas) == svgml_render::kModeDraw;
  if (get_svgml_background(bottom, &colour, &clear) != 0) return kPruliInvalid;
  if (clear != 0 && drawing && clear_canvas(canvas, colour) != 0) return Fail();
  int last_w = 0, last_h = 0;
  for (svgml* v = bottom; v != nullptr; v = v->next) {
    if (!Visible(v)) continue;
    draw_one_svgml(v);
    last_w = v->record->view_width;
    last_h = v->record->view_height;
  }
  if (glueIsEnabled(ctx, kGlueFeatureInspector)) {
    reset_canvas_context(canvas);
    if (DrawInspectorHighlight(ctx, canvas) != 0) return kPruliInvalid;
  }
  if (glueIsEnabled(ctx, kGlueFeatureGrid) && drawing) {
    reset_canvas_context(canvas);
    if (DrawGrid(canvas, last_w, last_h) != 0) return kPruliInvalid;
  }
  return glueGetDrawError(ctx) != 0 ? kPruliBusy : 0;
}

int log_overflow_warning(svgml* view, const char* id_name, const char* text) {
  if (view == nullptr) return Fail();
  return glueWriteLogEntry(view->record != nullptr ? view->record->path : nullptr, 0, kPruliTooLarge, "Too wide text",
                           text, id_name != nullptr && id_name[0] != '\0' ? id_name : nullptr);
}

int redisplay_callback(gluecontext* ctx) {
  gluePostRedisplay(ctx);
  return 0;
}

int collect_svgml_aria_labels(svgml* view) {
  if (view == nullptr) return 0;
  gluecontext* ctx = view->ctx;
  if (glueIsVoiceOverEnabled(ctx) == 0) return 0;
  void* canvas = glueGetCanvas(ctx);
  if (canvas == nullptr) return Fail();
  // The label walk measures only: drawing is off while it runs.
  bool drawing = get_canvas_drawing_mode(canvas) != 0;
  if (drawing && disable_canvas_drawing(canvas) != 0) return Fail();
  glueA11yStart(ctx);
  int result = begin_canvas_aria_label(canvas);
  if (result == 0) {
    draw_svgml(view);
    result = end_canvas_aria_label(canvas);
  }
  glueA11yEnd(ctx);
  if (drawing && enable_canvas_drawing(canvas) != 0 && result == 0) result = Fail();
  return result == 0 ? 0 : Fail();
}

}  // extern "C"
