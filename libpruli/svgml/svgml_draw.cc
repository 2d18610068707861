// Drawing views: a frame draws every visible view from the bottom-most
// upward; each view is drawn in one pass per rendering layer, walking its
// element buffer in document order, opening a context for every grouping
// element and handing shapes to the graphics engine. In the measuring modes
// the same walk records where it would paint instead of painting.
#include "view/view_state.h"
#include "svgml/svgml_lookup.h"
#include "svgml/svgml_draw.h"

#include <math.h>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_path.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "svgml/svgml.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_geometry.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_layout.h"
#include "svgml/svgml_track_internal.h"
#include "svgml/svgml_version.h"

extern "C" void svgml_draw_function(void) {}

using namespace svgml_geometry;
using svgml_render::Ctx;
using svgml_render::Walk;

namespace {

constexpr int kNoNextLayer = 0x7FFF;
constexpr uint32_t kMaxBuffer = 0xA00000;
constexpr uint32_t kLoadNotDrawn = 0x4000000;
constexpr uint32_t kPaintOrderStroke = 124;
constexpr int kFlagGrid = 18;

int Fail() { return PRULI_REPORT(kPruliInvalid); }

gfxengine* Engine(gluecontext* ctx) { return static_cast<gfxengine*>(glueGetGfx(ctx)); }

bool Visible(const svgml* v) { return (v->state_flags & SVGML_STATE_VISIBLE) != 0; }

float Shortfixed(int16_t v, float inherited, bool multiply) {
  if (v == static_cast<int16_t>(0x8000)) return inherited;
  if (v == static_cast<int16_t>(0xC000)) return multiply ? inherited * inherited : inherited;
  float f = FixedToFloat(v, 8);
  return multiply ? inherited * f : f;
}

bool Unset(uint32_t colour) { return (colour & 0xBFFFFFFFu) == 0x80000000u; }

bool HiddenDisplay(int d) { return d == kKeyNone || d == kKeyDiscard; }

// The engine as a transformer for the section and group transforms.
struct EngineTransform {
  gfxengine* gfx;
  void Translate(float x, float y) { gfx->translate(x, y, 0); }
  void Rotate(float degrees) { gfx->rotate(degrees, 0, 0, 1); }
  void Scale(float x, float y) { gfx->scale(x, y, 1); }
};

Ctx& Current(Walk& w) { return w.stack[w.depth - 1]; }

int PushContext(Walk& w, uint32_t element) {
  if (w.depth >= svgml_render::kMaxContexts) return Fail();
  if (w.gfx->save() != 0) return Fail();
  Ctx& parent = Current(w);
  Ctx& c = w.stack[w.depth++];
  c = parent;
  c.element = element;
  c.flow_x = c.flow_y = 0;
  c.arc_angle = 0;
  c.changed = svgml_render::EmptyRect();
  return 0;
}

// Resolved paint of a shape.
struct Paint {
  float opacity, brightness;
  GfxBrush brush;
  GfxStroke stroke;
  int order;
};

uint32_t WithAlpha(uint32_t colour, float opacity) {
  if (opacity > 1) opacity = 1;
  if (!(opacity > 0)) return 0;
  return (colour & 0xFFFFFFu) | static_cast<uint32_t>(opacity * 255.0f + 0.5f) << 24;
}

void SolidBrush(GfxBrush* brush, uint32_t abgr) {
  if ((abgr >> 24) == 0) {
    *brush = GfxBrush{};
    return;
  }
  gfxGetBrush(brush, abgr);
}

// The paint of a shape; `line` uses the fill colour where the stroke is unset.
Paint ResolvePaint(Walk& w, const svgelement* e, bool line) {
  Ctx& c = Current(w);
  Paint p{};
  p.opacity = c.opacity;
  p.brightness = c.brightness;
  int visibility = c.visibility;
  if (Has(e, SVGML_CLASS_PRESENTATION)) {
    p.opacity = Shortfixed(Short(e, kOffOpacity), c.opacity, true);
    p.brightness = Shortfixed(Short(e, kOffBrightness), c.brightness, true);
    int v = Enum(e, kOffVisibility);
    if (v != kKeyUndefined && v != kKeyInherit) visibility = v;
  }
  if (visibility == kKeyHidden || p.opacity < 0) p.opacity = 0;
  if (p.opacity > 1) p.opacity = 1;
  uint32_t fill = c.fill, stroke = c.stroke;
  float fill_opacity = c.fill_opacity, stroke_opacity = c.stroke_opacity;
  svgml_length width{1, 0, 0};
  int cap = kKeyRound;
  p.order = GfxPaintOrderFillFirst;
  if (Has(e, SVGML_CLASS_PRESENTATION)) {
    uint32_t f = Word(e, kOffFill), s = Word(e, kOffStroke);
    if (!Unset(f)) fill = get_svgml_color(w.view, f);
    bool stroke_set = !Unset(s);
    if (stroke_set) stroke = get_svgml_color(w.view, s);
    fill_opacity = Shortfixed(Short(e, kOffFillOpacity), c.fill_opacity, false);
    int16_t so = Short(e, kOffStrokeOpacity);
    if (line && !stroke_set) {
      stroke = fill;
      stroke_opacity = fill_opacity;
    } else {
      stroke_opacity = Shortfixed(so, c.stroke_opacity, false);
    }
    svgml_length sw = Length(e, kOffStrokeWidth);
    if (!IsAutoZero(sw)) width = sw;
    if (Enum(e, kOffLinecap) == kKeyButt) cap = kKeyButt;
    if (static_cast<uint8_t>(Enum(e, kOffPaintOrder)) == kPaintOrderStroke) p.order = GfxPaintOrderStrokeFirst;
  }
  if (fill < 0x1000000u && !line) SolidBrush(&p.brush, WithAlpha(fill, fill_opacity));
  float resolved_width = Resolve(width, c.frame_w);
  if (stroke < 0x1000000u && resolved_width > 0) {
    GfxBrush sb{};
    SolidBrush(&sb, WithAlpha(stroke, stroke_opacity));
    if (sb.type != kGfxBrushNone) {
      p.stroke.kind = 1;
      p.stroke.cap = cap == kKeyButt ? 0 : 1;
      p.stroke.width = resolved_width;
      p.stroke.brush = sb;
    }
  }
  return p;
}

int EffectiveLayer(const Ctx& c, const svgelement* e) {
  int layer = c.layer;
  if (Has(e, SVGML_CLASS_PRESENTATION)) {
    int16_t own = Short(e, kOffLayer);
    if (own != static_cast<int16_t>(0x8000)) layer += own;
  }
  return layer;
}

bool InPass(const Walk& w, int layer) {
  if (w.mode != svgml_render::kModeDraw) return true;
  return (layer < 0 ? 0 : layer) == w.pass_layer;
}

// Records a local rectangle through the engine's current matrix.
void Record(Walk& w, float x0, float y0, float x1, float y1) {
  w.element_rect = svgml_render::UniteRects(w.element_rect, svgml_render::DeviceRect(w.gfx, x0, y0, x1, y1));
}

// Draws or records one shape.
enum Shape { kRect, kRoundRect, kOval, kLine, kPath, kArc };

int DrawShape(Walk& w, const svgelement* e, int layer, Shape shape, GfxRect rect, float rx, float ry,
              const GLPathData* path, const GfxBrush* fill = nullptr, const Graphics::Arc* arc = nullptr) {
  if (!InPass(w, layer)) return 0;
  Paint p = ResolvePaint(w, e, shape == kLine);
  if (fill != nullptr) p.brush = *fill;
  bool painted = p.opacity > 0 && (gfxIsBrushDrawable(&p.brush) || gfxIsStrokeDrawable(&p.stroke));
  if (!painted) return 0;
  if (w.mode != svgml_render::kModeDraw) {
    if (w.element_tracking) {
      float half = gfxIsStrokeDrawable(&p.stroke) ? p.stroke.width / 2 : 0;
      Record(w, fminf(rect.x0, rect.x1) - half, fminf(rect.y0, rect.y1) - half, fmaxf(rect.x0, rect.x1) + half,
             fmaxf(rect.y0, rect.y1) + half);
    }
    return 0;
  }
  bool skip = true;
  if (w.gfx->beginElement(Graphics::Properties{p.opacity, p.brightness}, &p.brush, &p.stroke, nullptr, 1, nullptr,
                          p.order, &skip) != 0) {
    return Fail();
  }
  int result = 0;
  if (!skip) {
    switch (shape) {
      case kRect: result = w.gfx->drawRect(rect); break;
      case kRoundRect: result = w.gfx->drawRoundRect(rect, rx, ry); break;
      case kOval: result = w.gfx->drawOval(rect); break;
      case kLine: result = w.gfx->drawLine(Graphics::Line{rect.x0, rect.y0, rect.x1, rect.y1}); break;
      case kPath: result = w.gfx->drawPath(*path); break;
      case kArc: result = w.gfx->drawArc(*arc); break;
    }
  }
  int ended = w.gfx->endElement();
  if (result != 0 || ended != 0) return Fail();
  return 0;
}

// The brush of a gradient rectangle of size w x h: two stops between two
// points of the box; a solid brush when the stops or points coincide.
int GradientBrush(Walk& w, const svgelement* e, float width, float height, GfxBrush* out) {
  Ctx& c = Current(w);
  uint32_t fill = c.fill;
  float fill_opacity = c.fill_opacity;
  uint32_t own = Word(e, kOffFill);
  if (!Unset(own)) fill = get_svgml_color(w.view, own);
  fill_opacity = Shortfixed(Short(e, kOffFillOpacity), fill_opacity, false);
  auto stop = [&](uint32_t colour_at, uint32_t opacity_at) {
    uint32_t colour = Word(e, colour_at);
    colour = Unset(colour) ? fill : get_svgml_color(w.view, colour);
    float opacity = Shortfixed(Short(e, opacity_at), fill_opacity, false);
    return colour < 0x1000000u ? WithAlpha(colour, opacity) : 0u;
  };
  uint32_t first = stop(kOffGradColor1, kOffGradOpacity1), second = stop(kOffGradColor2, kOffGradOpacity2);
  auto point = [](const svgml_length& l, float extent, float absent) {
    float v = IsAutoZero(l) ? absent : Resolve(l, extent);
    return v < 0 ? 0 : v > extent ? extent : v;
  };
  float x0 = point(Length(e, kOffShape0), width, 0), y0 = point(Length(e, kOffShape1), height, 0);
  float x1 = point(Length(e, kOffShape2), width, width), y1 = point(Length(e, kOffShape3), height, height);
  *out = GfxBrush{};
  if ((first >> 24) == 0 && (second >> 24) == 0) return 0;
  if (first == second || (x0 == x1 && y0 == y1)) {
    gfxGetBrush(out, second);
    return 0;
  }
  int type = Enum(e, kOffGradType);
  if (type == kKeyRadial) {
    out->type = kGfxBrushRadialGradient;
  } else if (type == kKeyLinear || type == kKeyUndefined) {
    out->type = kGfxBrushLinearGradient;
  } else {
    return PRULI_REPORT(kPruliNotSupported);
  }
  GfxBrushGradient& g = out->gradient;
  g.x0 = x0;
  g.y0 = y0;
  g.x1 = x1;
  g.y1 = y1;
  g.r0 = first & 0xFF, g.g0 = first >> 8 & 0xFF, g.b0 = first >> 16 & 0xFF, g.a0 = first >> 24;
  g.r1 = second & 0xFF, g.g1 = second >> 8 & 0xFF, g.b1 = second >> 16 & 0xFF, g.a1 = second >> 24;
  return 0;
}

// The band of an arc element in the box (x0, y0)-(x1, y1): its thickness
// aligned inside, on or outside the box edge, its start (after the previous
// arc when relative) and sweep; false when there is nothing to draw.
bool ArcGeometry(Walk& w, const svgelement* e, float x0, float y0, float x1, float y1, Graphics::Arc* arc) {
  Ctx& c = Current(w);
  // A gradient arc keeps the same attributes after its gradient.
  const uint32_t shift = Number(e) == kTypeGradientArc ? kOffGradX - kOffShape0 : 0;
  float x = x0, y = y0, width = fmaxf(x1 - x0, 0), height = fmaxf(y1 - y0, 0);
  svgml_length lt = Length(e, kOffArcWidth + shift);
  float t = IsAutoZero(lt) ? 0 : Resolve(lt, c.frame_w);
  float m = fminf(width, height);
  int align = Enum(e, kOffArcAlign + shift);
  auto grow = [&](float by) {
    x -= by;
    y -= by;
    width += 2 * by;
    height += 2 * by;
  };
  if (t < 0) {
    t = -t;
    if (align == kKeyUndefined || align == kKeyInside) {
      grow(t);
    } else if (align == kKeyOutside) {
      t = fminf(t, m / 2);
    }
  } else if (align == kKeyOutside) {
    grow(t);
  } else if (align == kKeyCenter) {
    if (t > m) t = fmaxf(t / 2, m);
    grow(t / 2);
  } else {
    t = fminf(t, m / 2);
  }
  svgml_length ls = Length(e, kOffArcStart + shift);
  float start = IsAutoZero(ls) ? 0 : ls.percent * 360.0f / 100.0f + ls.absolute;
  if ((ls.flags & 2) != 0) start += c.arc_angle;
  float sweep;
  __builtin_memcpy(&sweep, reinterpret_cast<const uint8_t*>(e) + kOffArcSweep + shift, sizeof(sweep));
  if (isnan(sweep)) sweep = 360;
  c.arc_angle = fmodf(sweep + start, 360.0f);
  if (sweep == 0 || width == 0 || height == 0 || t == 0) return false;
  arc->rect = GfxRect{x, y, x + width, y + height};
  arc->start = start;
  arc->sweep = sweep;
  arc->thickness = t;
  arc->cap = Enum(e, kOffArcCap + shift) == kKeyRound ? 1 : 0;
  return true;
}

// The element's box in the current frame; the flow moves to its end.
int Place(Walk& w, uint32_t at, float* x0, float* y0, float* x1, float* y1) {
  Ctx& c = Current(w);
  if (get_vertexes(c.flow_x, c.flow_y, c.frame_w, c.frame_h, w.view, at, x0, y0, x1, y1) != 0) return kPruliInvalid;
  c.flow_x = *x1;
  c.flow_y = *y1;
  return 0;
}

int DrawElement(Walk& w, uint32_t at, const svgelement* e, int layer) {
  float x0, y0, x1, y1;
  switch (Number(e)) {
    case kTypeRect: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      svgml_length lrx = Length(e, kOffShape2), lry = Length(e, kOffShape3);
      float rx = IsAutoZero(lrx) ? 0 : Resolve(lrx, Current(w).frame_w);
      float ry = IsAutoZero(lry) ? rx : Resolve(lry, Current(w).frame_h);
      if (IsAutoZero(lrx)) rx = ry;
      GfxRect r{x0, y0, x1, y1};
      return rx > 0 || ry > 0 ? DrawShape(w, e, layer, kRoundRect, r, rx, ry, nullptr)
                              : DrawShape(w, e, layer, kRect, r, 0, 0, nullptr);
    }
    case kTypeArc:
    case kTypeGradientArc: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      Graphics::Arc arc{};
      if (!ArcGeometry(w, e, x0, y0, x1, y1, &arc)) return 0;
      if (Number(e) == kTypeArc) return DrawShape(w, e, layer, kArc, arc.rect, 0, 0, nullptr, nullptr, &arc);
      GfxBrush brush;
      float bw = arc.rect.x1 - arc.rect.x0, bh = arc.rect.y1 - arc.rect.y0;
      if (GradientBrush(w, e, bw, bh, &brush) != 0) return kPruliInvalid;
      return DrawShape(w, e, layer, kArc, arc.rect, 0, 0, nullptr, &brush, &arc);
    }
    case kTypeGradientRect: {
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      GfxBrush brush;
      if (GradientBrush(w, e, x1 - x0, y1 - y0, &brush) != 0) return kPruliInvalid;
      return DrawShape(w, e, layer, kRect, GfxRect{x0, y0, x1, y1}, 0, 0, nullptr, &brush);
    }
    case kTypeCircle:
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      return DrawShape(w, e, layer, kOval, GfxRect{x0, y0, x1, y1}, 0, 0, nullptr);
    case kTypeLine:
      if (Place(w, at, &x0, &y0, &x1, &y1) != 0) return kPruliInvalid;
      return DrawShape(w, e, layer, kLine, GfxRect{x0, y0, x1, y1}, 0, 0, nullptr);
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
      return DrawShape(w, e, layer, kPath, GfxRect{x0, y0, x1, y1}, 0, 0, &path);
    }
    case kTypeTexture:
      if (w.mode == svgml_render::kModeDraw && InPass(w, layer)) {
        glueWriteLogEntry(w.view->record->path, 0, kPruliNotSupported, "Texture elements not supported", nullptr,
                          nullptr);
      }
      return 0;
    default:
      // Arcs, gradients, images and text need graphics-layer services this
      // build does not carry; they take their place in the flow only.
      if (Has(e, SVGML_CLASS_PRESENTATION) && Number(e) != kTypeG) Place(w, at, &x0, &y0, &x1, &y1);
      return 0;
  }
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
    int16_t layer = Short(e, kOffLayer);
    if (layer != static_cast<int16_t>(0x8000)) c.layer += layer;
    int v = Enum(e, kOffVisibility);
    if (v != kKeyUndefined && v != kKeyInherit) c.visibility = v;
    c.opacity = Shortfixed(Short(e, kOffOpacity), c.opacity, true);
    c.brightness = Shortfixed(Short(e, kOffBrightness), c.brightness, true);
    uint32_t fill = Word(e, kOffFill);
    if (!Unset(fill)) c.fill = get_svgml_color(w.view, fill);
    c.fill_opacity = Shortfixed(Short(e, kOffFillOpacity), c.fill_opacity, false);
  }
  EngineTransform t{w.gfx};
  if (IsViewport(n) || n == kTypeImage) {
    t.Translate(x0, y0);
    c.frame_w = x1 - x0;
    c.frame_h = y1 - y0;
    if (IsViewport(n)) ApplySection(&t, e, 0, 0, c.frame_w, c.frame_h);
    int overflow = Enum(e, kOffVpOverflow);
    if (IsViewport(n) && (overflow == kKeyHidden || (root && overflow == kKeyUndefined))) {
      w.gfx->setClip(GfxRect{0, 0, c.frame_w, c.frame_h});
    }
  } else if (n == kTypeG) {
    ApplyGroup(&t, e, frame_w, frame_h, parent_flow_x, parent_flow_y);
  }
  return 0;
}

// Closes an open element; its parent.
uint32_t PopContextElement(Walk& w, uint32_t open) {
  const svgelement* e = get_svgml_elem(w.view, open, 0);
  if (e == nullptr) return SVGML_NO_OFFSET;
  if (!IsContextElement(Number(e))) return e->parent;
  if (w.depth <= 1 || Current(w).element != open) return Fail(), SVGML_NO_OFFSET;
  if (w.mode == svgml_render::kModeTrack) svgml_render::CloseContainerTracking(w, const_cast<svgelement*>(e));
  svgml_rect changed = Current(w).changed;
  if (w.gfx->restore() != 0) return Fail(), SVGML_NO_OFFSET;
  --w.depth;
  Current(w).changed = svgml_render::UniteRects(Current(w).changed, changed);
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
    int layer = EffectiveLayer(Current(w), e);
    if (Has(e, SVGML_CLASS_PRESENTATION) && Short(e, kOffLayer) != static_cast<int16_t>(0x8000) &&
        layer > w.pass_layer && layer < w.next_layer) {
      w.next_layer = layer;
    }
    bool context = IsContextElement(n);
    if (context) {
      result = OpenContext(w, at, e, at == w.view->first_offset);
      if (result != 0) break;
      open = at;
    } else if (e->own_size < e->subtree_size) {
      open = at;
    }
    bool tracked = w.mode == svgml_render::kModeTrack && !context && svgml_render::BeginElementTracking(w, e);
    if (!context) result = DrawElement(w, at, e, layer);
    if (tracked) svgml_render::EndElementTracking(w, get_svgml_elem(w.view, at, 0));
    if (result != 0) break;
    if (n == kTypeImage) {
      // Images need the asset cache, which this build lacks: not available,
      // so their children are passed over.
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
  // Contexts left open by a failure are closed so the engine stays balanced.
  while (w.depth > 1) {
    w.gfx->restore();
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

Graphics::Color ColorOf(uint32_t abgr) { return Graphics::Color::FromWord(abgr); }

int FillRect(gfxengine* gfx, uint32_t abgr, const GfxRect& rect) {
  GfxBrush brush{};
  gfxGetBrush(&brush, abgr);
  bool skip = true;
  if (gfx->beginElement(Graphics::Properties{1, 1}, &brush, nullptr, nullptr, 1, nullptr, GfxPaintOrderFillFirst,
                        &skip) != 0) {
    return kPruliInvalid;
  }
  int result = skip ? 0 : gfx->drawRect(rect);
  gfx->endElement();
  return result;
}

// The layout grid: lines 8 units apart, every fourth one stronger.
void DrawGrid(gfxengine* gfx, int width, int height) {
  GfxStroke stroke{};
  stroke.kind = 1;
  stroke.width = 1;
  gfxGetBrush(&stroke.brush, 0xFF00FF00u);
  auto line = [&](float x0, float y0, float x1, float y1, int at) {
    float opacity = at % 32 == 0 ? 0.5f : 0.25f;
    bool skip = true;
    if (gfx->beginElement(Graphics::Properties{opacity, 1}, nullptr, &stroke, nullptr, 1, nullptr,
                          GfxPaintOrderFillFirst, &skip) != 0) {
      return;
    }
    if (!skip) gfx->drawLine(Graphics::Line{x0, y0, x1, y1});
    gfx->endElement();
  };
  for (int x = 8; x < width; x += 8) line(static_cast<float>(x), 0, static_cast<float>(x), static_cast<float>(height), x);
  for (int y = 8; y < height; y += 8) line(0, static_cast<float>(y), static_cast<float>(width), static_cast<float>(y), y);
}

}  // namespace

extern "C" {

int get_svgml_background(svgml* view, uint32_t* out_colour, int* out_clear) {
  if (!CheckView(view) || out_colour == nullptr || out_clear == nullptr) return Fail();
  const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  if (root == nullptr || !IsDrawableContainer(Number(root))) return Fail();
  int planes = glueGetDrawPlanes(view->ctx);
  int16_t plane = Short(root, kOffPlane);
  bool visible = plane == static_cast<int16_t>(0x8000) || plane == static_cast<int16_t>(0xC000) ||
                 (plane != static_cast<int16_t>(0xE000) && (plane & planes) != 0);
  if (!visible) {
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
  if (first < view->first_offset || first >= view->end_offset || end <= view->first_offset ||
      end > view->end_offset) {
    return Fail();
  }
  gfxengine* gfx = Engine(view->ctx);
  if (glueGetCanvas(view->ctx) == nullptr || gfx == nullptr) return Fail();
  Walk w{};
  w.view = view;
  w.gfx = gfx;
  w.mode = svgml_render::GetMode(view->ctx)->mode;
  w.pass_layer = pass_layer;
  w.next_layer = kNoNextLayer;
  w.element_rect = svgml_render::EmptyRect();
  w.depth = 1;
  Ctx& base = w.stack[0];
  base = Ctx{};
  base.element = SVGML_NO_OFFSET;
  base.opacity = base.brightness = base.fill_opacity = base.stroke_opacity = 1;
  base.fill = 0;
  base.stroke = 0xE0000000u;
  base.visibility = kKeyVisible;
  base.frame_w = static_cast<float>(view->record->view_width);
  base.frame_h = static_cast<float>(view->record->view_height);
  base.changed = svgml_render::EmptyRect();
  int result = WalkElements(w, first, end);
  if (w.mode == svgml_render::kModeTrack) {
    svgml_render::ModeState* mode = svgml_render::GetMode(view->ctx);
    mode->base_changed = svgml_render::UniteRects(mode->base_changed, w.stack[0].changed);
  }
  *out_next_layer = w.mode == svgml_render::kModeDraw ? w.next_layer : kNoNextLayer;
  return result;
}

int draw_one_svgml(svgml* view) {
  if (!CheckView(view)) return Fail();
  if (view->first_offset == view->end_offset ||
      (view->load_flags & (SVGML_LOAD_READ_ONLY | kLoadNotDrawn)) != 0) {
    return 0;
  }
  gluecontext* ctx = view->ctx;
  gfxengine* gfx = Engine(ctx);
  if (glueGetCanvas(ctx) == nullptr || gfx == nullptr) return Fail();
  int mode = svgml_render::GetMode(ctx)->mode;
  float vw = static_cast<float>(view->record->view_width), vh = static_cast<float>(view->record->view_height);
  int cw = gfx->getWidth(), ch = gfx->getHeight();
  int saves = 0;
  auto push = [&] {
    if (saves == 0 && gfx->save() == 0) saves = 1;
  };
  if (vw < vh && ch < cw) {
    push();
    gfx->rotate(-90, 0, 0, 1);
    gfx->translate(-vw, 0, 0);
  } else if (vw > vh && cw < ch) {
    push();
    gfx->rotate(90, 0, 0, 1);
    gfx->translate(0, -vh, 0);
  }
  int32_t dw = view->record->undefined_values[0], dh = view->record->undefined_values[1];
  if (dw != PRULI_UNDEFINED && dh != PRULI_UNDEFINED && vw > 0 && vh > 0 &&
      (dw != view->record->view_width || dh != view->record->view_height)) {
    push();
    gfx->scale(static_cast<float>(dw) / vw, static_cast<float>(dh) / vh, 1);
  }
  float rotation = view->record->nan_values[0], scale = view->record->nan_values[1];
  if (!isnan(rotation)) {
    push();
    gfx->translate(vw / 2, vh / 2, 0);
    gfx->rotate(rotation, 0, 0, 1);
    gfx->translate(-vw / 2, -vh / 2, 0);
  }
  if (scale > 0.001f) {
    push();
    gfx->translate(vw / 2, vh / 2, 0);
    gfx->scale(scale, scale, 1);
    gfx->translate(-vw / 2, -vh / 2, 0);
  }
  int result = 0;
  const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
  if (root == nullptr || !IsDrawableContainer(Number(root))) result = Fail();
  if (result == 0) {
    svgml_length lx = Length(root, kOffVpX), ly = Length(root, kOffVpY);
    svgml_length lw = Length(root, kOffVpWidth), lh = Length(root, kOffVpHeight);
    float x = Resolve(lx, vw), y = Resolve(ly, vh), w = Resolve(lw, vw), h = Resolve(lh, vh);
    uint32_t colour = 0;
    int clear = 0;
    if (get_svgml_background(view, &colour, &clear) != 0) {
      result = kPruliInvalid;
    } else if (mode == svgml_render::kModeTrack) {
      svgml_render::TrackRoot(view, gfx, const_cast<svgelement*>(root), GfxRect{x, y, x + w, y + h});
    } else if (mode == svgml_render::kModeDraw && clear != 0 && (x > 0 || y > 0 || x + w < vw || y + h < vh)) {
      if (FillRect(gfx, colour, GfxRect{x, y, x + w, y + h}) != 0) result = Fail();
    }
  }
  for (int layer = 0; result == 0;) {
    int next = kNoNextLayer;
    result = draw_one_svgml_layer(view, layer, &next, view->first_offset, view->end_offset);
    if (result != 0) {
      glueSetDrawError(ctx, result);
      glueLogPrint(__FILE__, __LINE__, 3, nullptr, "PRULI: Draw error %d", result);
      break;
    }
    if (next == kNoNextLayer) break;
    layer = next;
  }
  if (saves != 0 && gfx->restore() != 0 && result == 0) result = Fail();
  return result;
}

int draw_svgml(svgml* view) {
  if (view == nullptr) return 0;
  pulse_recording(PerformanceHookFPS);
  svgml* bottom = find_bottommost_visible_svgml(view);
  if (bottom == nullptr) return kPruliNotFound;
  gluecontext* ctx = bottom->ctx;
  gfxengine* gfx = Engine(ctx);
  if (glueGetCanvas(ctx) == nullptr || gfx == nullptr) return Fail();
  uint32_t colour = 0;
  int clear = 0;
  // A draw error of an earlier frame does not fail this one.
  glueSetDrawError(ctx, 0);
  if (get_svgml_background(bottom, &colour, &clear) != 0) return kPruliInvalid;
  if (clear != 0 && svgml_render::GetMode(ctx)->mode == svgml_render::kModeDraw &&
      gfx->clear(ColorOf(colour)) != 0) {
    return Fail();
  }
  int last_w = 0, last_h = 0;
  for (svgml* v = bottom; v != nullptr; v = v->next) {
    if (!Visible(v)) continue;
    draw_one_svgml(v);
    last_w = v->record->view_width;
    last_h = v->record->view_height;
  }
  if (glueIsEnabled(ctx, kFlagGrid) && svgml_render::GetMode(ctx)->mode == svgml_render::kModeDraw) {
    DrawGrid(gfx, last_w, last_h);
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
  if (glueGetCanvas(ctx) == nullptr) return Fail();
  if (svgml_render::BeginMode(ctx, svgml_render::kModeAriaLabel) != 0) return Fail();
  draw_svgml(view);
  svgml_render::EndMode(ctx);
  return 0;
}

}  // extern "C"
