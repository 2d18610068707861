// The raster device: drawing with cairo into premultiplied pixels.
//
// Geometry is mapped to device space on the CPU (so any matrix works, with
// points projected under perspective); cairo gets the affine part of the
// matrix for stroke widths and shader coordinates. Source-over draws go
// through cairo directly; other blend modes and inverse fills are composited
// pixel by pixel from a coverage mask, the clip mask and the source. Solid
// colours filling paths or stroking segments and smooth closed curves under
// whole-pixel rectangle clips can be drawn by the device's own scan converter
// (src/core/SkScanline.h), which allocates nothing once its buffers have
// grown; it paints what cairo paints but for a few levels on pixels the
// shape's edges cross. So can gradient fills of slanted or curved paths
// (through the gradient pixels cairo works out, kept between draws) and
// gradient strokes of convex polygons (through a gradient worked out here).
// The rest goes to cairo.
//
// Premultiplied RGBA pixels are painted in their own layout, not brought to
// cairo's (BGRA) and back: the device's own painting takes its colour or
// source in that layout, and cairo draws straight onto them through a
// surface of its own over them, given colours, gradient stops and image
// pixels with red and blue swapped (it works every colour channel alike,
// so it paints the same bytes swapped). Only draws of image shaders and of
// images much larger than what they cover are drawn over cairo's copy of
// the pixels they touch, converted there and back.
#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "include/core/SkImage.h"
#include "include/core/SkShader.h"
#include "include/core/SkTextBlob.h"
#include "src/core/SkDevice.h"
#include "src/core/SkPixelsPriv.h"
#include "src/core/SkScanline.h"
#include "src/core/SkTypefacePriv.h"

using skstub::ClipEntry;
using skstub::Clips;
using skstub::PremulColor;

namespace {

// A callable borrowed for the length of a draw: calling it makes no copy of
// the callable and asks for no storage, where a std::function may allocate
// for every lambda it holds.
class CairoStep {
 public:
  template <typename F>
  CairoStep(const F& f) : fObject(&f), fCall([](const void* o, cairo_t* cr) { (*static_cast<const F*>(o))(cr); }) {}
  void operator()(cairo_t* cr) const { fCall(fObject, cr); }

 private:
  const void* fObject;
  void (*fCall)(const void*, cairo_t*);
};

float Clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// Premultiplied pixels of cairo's layout (B, G, R, A bytes) as the other
// layout the device paints (R, G, B, A), or back.
void SwapRedBlue(uint8_t p[4]) { std::swap(p[0], p[2]); }
uint32_t SwapRedBlue(uint32_t p) { return (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu); }

// Whether the device's own painting of the backing's pixels paints them in
// the other layout than cairo's (see OwnPixels).
bool PaintsSwapped(const skstub::RasterBacking* backing) { return backing->convert && backing->paintsOwnLayout(); }

// The pixels of `area` for the device's own painting of a draw, for the
// length of the draw: the surface's own, in their layout, where the device
// paints that layout; else cairo's copy of them, brought to its layout and
// back.
class OwnPixels {
 public:
  OwnPixels(skstub::RasterBacking* backing, const SkIRect& area) : fBacking(backing) {
    if (backing->beginPixels(area, &fPixels)) return;
    fCairo = backing->begin(area);
    fArea = area;
    cairo_surface_flush(fCairo);
    fPixels = {cairo_image_surface_get_data(fCairo), static_cast<size_t>(cairo_image_surface_get_stride(fCairo)),
               false};
  }
  ~OwnPixels() {
    if (fCairo == nullptr) {
      fBacking->endPixels();
      return;
    }
    cairo_surface_mark_dirty_rectangle(fCairo, fArea.fLeft, fArea.fTop, fArea.width(), fArea.height());
    fBacking->end();
  }
  OwnPixels(const OwnPixels&) = delete;
  OwnPixels& operator=(const OwnPixels&) = delete;

  // Row `y`'s first pixel.
  uint8_t* row(int y) const { return fPixels.addr + static_cast<size_t>(y) * fPixels.rowBytes; }
  uint8_t* at(int x, int y) const { return row(y) + static_cast<size_t>(x) * 4; }
  size_t rowBytes() const { return fPixels.rowBytes; }
  // Whether the pixels are in the other layout than cairo's: a colour worked
  // out in cairo's is swapped once for the draw.
  bool swapped() const { return fPixels.swapped; }

 private:
  skstub::RasterBacking* fBacking;
  skstub::RasterBacking::Pixels fPixels;
  cairo_surface_t* fCairo = nullptr;
  SkIRect fArea = SkIRect::MakeEmpty();
};

// The affine part of the matrix in cairo's form; false when it is not
// finite or not invertible (such draws paint nothing).
bool Affine(const SkM44& ctm, cairo_matrix_t* out) {
  SkMatrix m = ctm.asM33();
  if (!m.isFinite() || m[8] == 0) return false;
  float w = m[8];
  cairo_matrix_init(out, m[0] / w, m[3] / w, m[1] / w, m[4] / w, m[2] / w, m[5] / w);
  cairo_matrix_t copy = *out;
  return cairo_matrix_invert(&copy) == CAIRO_STATUS_SUCCESS;
}

cairo_matrix_t ToCairo(const SkMatrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m[0], m[3], m[1], m[4], m[2], m[5]);
  return c;
}

// Path outlines go to cairo and to the raster device's own scan converter
// through the same steps (a sink with moveTo, lineTo, curveTo and close), so
// that both get the same points.
struct CairoSink {
  cairo_t* cr;
  void moveTo(double x, double y) { cairo_move_to(cr, x, y); }
  void lineTo(double x, double y) { cairo_line_to(cr, x, y); }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    cairo_curve_to(cr, x1, y1, x2, y2, x3, y3);
  }
  void close() { cairo_close_path(cr); }
};

template <typename Sink>
void AppendQuad(Sink& sink, SkPoint p0, SkPoint p1, SkPoint p2) {
  SkPoint c1 = p0 + (p1 - p0) * (2.0f / 3.0f);
  SkPoint c2 = p2 + (p1 - p2) * (2.0f / 3.0f);
  sink.curveTo(c1.fX, c1.fY, c2.fX, c2.fY, p2.fX, p2.fY);
}

// A conic, halved `depth` times, each half drawn as a quadratic.
template <typename Sink>
void AppendConic(Sink& sink, SkPoint p0, SkPoint p1, SkPoint p2, float w, int depth) {
  if (depth == 0) {
    AppendQuad(sink, p0, p1, p2);
    return;
  }
  float s = 1 + w;
  SkPoint m = (p0 + p1 * (2 * w) + p2) * (1 / (2 * s));
  SkPoint a = (p0 + p1 * w) * (1 / s);
  SkPoint b = (p1 * w + p2) * (1 / s);
  float half = std::sqrt(s / 2);
  AppendConic(sink, p0, a, m, half, depth - 1);
  AppendConic(sink, m, b, p2, half, depth - 1);
}

template <typename Sink>
void AppendPathTo(Sink& sink, const SkPath& path) {
  SkPath::Iter it(path, false);
  SkPoint p[4];
  for (SkPath::Verb v = it.next(p); v != SkPath::kDone_Verb; v = it.next(p)) {
    switch (v) {
      case SkPath::kMove_Verb:
        sink.moveTo(p[0].fX, p[0].fY);
        break;
      case SkPath::kLine_Verb:
        sink.lineTo(p[1].fX, p[1].fY);
        break;
      case SkPath::kQuad_Verb:
        AppendQuad(sink, p[0], p[1], p[2]);
        break;
      case SkPath::kConic_Verb:
        AppendConic(sink, p[0], p[1], p[2], it.conicWeight(), 4);
        break;
      case SkPath::kCubic_Verb:
        sink.curveTo(p[1].fX, p[1].fY, p[2].fX, p[2].fY, p[3].fX, p[3].fY);
        break;
      case SkPath::kClose_Verb:
        sink.close();
        break;
      default:
        break;
    }
  }
}

void AppendPath(cairo_t* cr, const SkPath& path) {
  CairoSink sink{cr};
  AppendPathTo(sink, path);
}

// Device coordinates the rasterizer takes (cairo's fixed point reaches
// about 8 million); geometry beyond them is not drawn.
constexpr float kMaxCoordinate = 4.0e6f;

bool WithinLimits(const SkPath& devicePath) {
  for (const SkPoint& p : devicePath.points()) {
    if (!(std::fabs(p.fX) <= kMaxCoordinate && std::fabs(p.fY) <= kMaxCoordinate)) return false;
  }
  return true;
}

// Whether the matrix keeps a box of `extent` around the origin within the
// limits (for glyph outlines and stroke widths, which cairo scales itself).
bool ScaleWithinLimits(const cairo_matrix_t& m, double extent) {
  double scale = std::fabs(m.xx) + std::fabs(m.xy) + std::fabs(m.yx) + std::fabs(m.yy);
  return std::isfinite(scale * extent) && scale * extent <= kMaxCoordinate;
}

void ApplyClips(cairo_t* cr, const Clips& clips, const SkIRect& bounds) {
  for (const ClipEntry& c : clips) {
    cairo_new_path(cr);
    cairo_matrix_t affine;
    if (!Affine(c.ctm, &affine)) {
      // A clip under a degenerate matrix is empty.
      cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_clip(cr);
      continue;
    }
    if (c.op == SkClipOp::kDifference) {
      cairo_rectangle(cr, bounds.fLeft, bounds.fTop, bounds.width(), bounds.height());
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    } else {
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
    // The clip's outline in device space, in storage kept between draws.
    thread_local SkPath device;
    device.reset();
    device.setFillType(SkPathFillType::kWinding);
    device.addRect(c.rect);
    device.transform(c.ctm.asM33());
    if (!WithinLimits(device)) {
      // Too far out for the rasterizer: the part of its bounds near the
      // pixels stands for it.
      SkRect near = device.getBounds();
      if (!near.isFinite() || !near.intersect(SkRect::Make(bounds).makeOutset(1, 1))) near.setEmpty();
      device.reset();
      device.addRect(near);
    }
    AppendPath(cr, device);
    cairo_set_antialias(cr, c.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
  }
  cairo_new_path(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

cairo_extend_t Extend(SkTileMode mode) {
  switch (mode) {
    case SkTileMode::kClamp:
      return CAIRO_EXTEND_PAD;
    case SkTileMode::kRepeat:
      return CAIRO_EXTEND_REPEAT;
    case SkTileMode::kMirror:
      return CAIRO_EXTEND_REFLECT;
    case SkTileMode::kDecal:
      return CAIRO_EXTEND_NONE;
  }
  return CAIRO_EXTEND_PAD;
}

cairo_filter_t Filter(const SkSamplingOptions& sampling) {
  return sampling.filter == SkFilterMode::kLinear ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST;
}

// A gradient of no extent: a linear one between coincident points, a radial
// one of radius 0, a conical one whose end circle is its start point.
bool Degenerate(const SkShader& shader) {
  const SkPoint* pts = shader.points();
  switch (shader.kind()) {
    case SkShader::Kind::kLinearGradient:
      return pts[0] == pts[1];
    case SkShader::Kind::kRadialGradient:
      return shader.radius() == 0;
    case SkShader::Kind::kTwoPointConical:
      return shader.radius() == 0 && pts[0] == pts[1];
    default:
      return false;
  }
}

// What a gradient of no extent paints: every point lies beyond its end, so
// clamping gives the last colour, repeating or mirroring the mean colour of
// the ramp and decal nothing (null). `swapped`: red and blue swapped.
cairo_pattern_t* DegeneratePattern(const SkShader& shader, float alpha, bool swapped) {
  const auto& colors = shader.colors();
  const auto& positions = shader.positions();
  size_t n = colors.size();
  if (n == 0 || shader.tileX() == SkTileMode::kDecal) return nullptr;
  SkColor4f c = colors[n - 1];
  if (shader.tileX() != SkTileMode::kClamp && n > 1) {
    auto offset = [&](size_t i) {
      return positions.size() == n ? Clamp01(positions[i]) : static_cast<float>(i) / static_cast<float>(n - 1);
    };
    float head = offset(0), tail = 1 - offset(n - 1);
    c = {colors[0].fR * head + colors[n - 1].fR * tail, colors[0].fG * head + colors[n - 1].fG * tail,
         colors[0].fB * head + colors[n - 1].fB * tail, colors[0].fA * head + colors[n - 1].fA * tail};
    for (size_t i = 0; i + 1 < n; ++i) {
      float w = std::max(0.0f, offset(i + 1) - offset(i)) / 2;
      c.fR += (colors[i].fR + colors[i + 1].fR) * w;
      c.fG += (colors[i].fG + colors[i + 1].fG) * w;
      c.fB += (colors[i].fB + colors[i + 1].fB) * w;
      c.fA += (colors[i].fA + colors[i + 1].fA) * w;
    }
  }
  if (swapped) std::swap(c.fR, c.fB);
  return cairo_pattern_create_rgba(Clamp01(c.fR), Clamp01(c.fG), Clamp01(c.fB), Clamp01(c.fA * alpha));
}

// Whether MakePattern makes the shader's pattern with red and blue swapped
// (for drawing onto pixels in that layout): colours and gradients, not
// images.
bool SwapsColors(const SkShader& shader) { return shader.kind() != SkShader::Kind::kImage; }

// The shader as a cairo pattern in local coordinates; gradient stops carry
// `alpha`. Null when the shader's local matrix cannot be inverted.
// `swapped`: colours with red and blue swapped (see SwapsColors).
cairo_pattern_t* MakePattern(const SkShader& shader, float alpha, bool swapped = false) {
  cairo_pattern_t* p = nullptr;
  switch (shader.kind()) {
    case SkShader::Kind::kColor: {
      SkColor4f c = shader.color();
      if (swapped) std::swap(c.fR, c.fB);
      return cairo_pattern_create_rgba(Clamp01(c.fR), Clamp01(c.fG), Clamp01(c.fB), Clamp01(c.fA * alpha));
    }
    case SkShader::Kind::kLinearGradient:
    case SkShader::Kind::kRadialGradient:
    case SkShader::Kind::kTwoPointConical: {
      const SkPoint* pts = shader.points();
      // Gradients that are not finite paint nothing.
      if (!pts[0].isFinite() || !pts[1].isFinite() || !std::isfinite(shader.radius())) return nullptr;
      for (const SkColor4f& c : shader.colors()) {
        if (!std::isfinite(c.fR) || !std::isfinite(c.fG) || !std::isfinite(c.fB) || !std::isfinite(c.fA)) {
          return nullptr;
        }
      }
      for (float pos : shader.positions()) {
        if (!std::isfinite(pos)) return nullptr;
      }
      // Left to cairo these would paint nothing whatever the tiling.
      if (Degenerate(shader)) return DegeneratePattern(shader, alpha, swapped);
      if (shader.kind() == SkShader::Kind::kLinearGradient) {
        p = cairo_pattern_create_linear(pts[0].fX, pts[0].fY, pts[1].fX, pts[1].fY);
      } else if (shader.kind() == SkShader::Kind::kRadialGradient) {
        p = cairo_pattern_create_radial(pts[0].fX, pts[0].fY, 0, pts[0].fX, pts[0].fY, shader.radius());
      } else {
        p = cairo_pattern_create_radial(pts[0].fX, pts[0].fY, 0, pts[1].fX, pts[1].fY, shader.radius());
      }
      const auto& colors = shader.colors();
      const auto& positions = shader.positions();
      size_t n = colors.size();
      for (size_t i = 0; i < n; ++i) {
        double offset = positions.size() == n ? positions[i] : (n > 1 ? static_cast<double>(i) / (n - 1) : 0);
        const float red = swapped ? colors[i].fB : colors[i].fR, blue = swapped ? colors[i].fR : colors[i].fB;
        cairo_pattern_add_color_stop_rgba(p, offset, Clamp01(red), Clamp01(colors[i].fG), Clamp01(blue),
                                          Clamp01(colors[i].fA * alpha));
      }
      cairo_pattern_set_extend(p, Extend(shader.tileX()));
      break;
    }
    case SkShader::Kind::kImage: {
      auto* surface = static_cast<cairo_surface_t*>(shader.image()->cairoSurface());
      if (surface == nullptr) return nullptr;
      p = cairo_pattern_create_for_surface(surface);
      cairo_pattern_set_extend(p, Extend(shader.tileX()));
      cairo_pattern_set_filter(p, Filter(shader.sampling()));
      break;
    }
  }
  SkMatrix inverse;
  if (!shader.localMatrix().isFinite() || shader.localMatrix().hasPerspective() ||
      !shader.localMatrix().invert(&inverse)) {
    cairo_pattern_destroy(p);
    return nullptr;
  }
  cairo_matrix_t m = ToCairo(inverse);
  cairo_pattern_set_matrix(p, &m);
  return p;
}

// Paints the paint's colour or shader over the current clip of `cr`, whose
// matrix maps local coordinates to the device.
void PaintSource(cairo_t* cr, const SkPaint& paint, bool swapped = false) {
  const SkShader* shader = paint.getShader();
  SkColor4f c = paint.getColor4f();
  if (swapped) std::swap(c.fR, c.fB);
  float alpha = Clamp01(c.fA);
  if (shader == nullptr) {
    cairo_set_source_rgba(cr, Clamp01(c.fR), Clamp01(c.fG), Clamp01(c.fB), alpha);
    cairo_paint(cr);
    return;
  }
  bool gradient = shader->kind() == SkShader::Kind::kLinearGradient ||
                  shader->kind() == SkShader::Kind::kRadialGradient ||
                  shader->kind() == SkShader::Kind::kTwoPointConical || shader->kind() == SkShader::Kind::kColor;
  cairo_pattern_t* pattern = MakePattern(*shader, gradient ? alpha : 1.0f, swapped);
  if (pattern == nullptr) return;
  if (shader->kind() == SkShader::Kind::kImage && shader->image()->isAlphaOnly()) {
    // Alpha-only images shade with the paint's colour.
    cairo_set_source_rgba(cr, Clamp01(c.fR), Clamp01(c.fG), Clamp01(c.fB), alpha);
    cairo_mask(cr, pattern);
  } else if (gradient) {
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
  } else {
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_pattern_destroy(pattern);
}

// --- Blend modes on premultiplied colours ----------------------------------

float Lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

void ClipColor(float* c, float a) {
  float l = Lum(c[0], c[1], c[2]);
  float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) {
    if (n < 0 && l - n != 0) c[i] = l + (c[i] - l) * l / (l - n);
    if (x > a && x - l != 0) c[i] = l + (c[i] - l) * (a - l) / (x - l);
  }
}

void SetLum(float* c, float a, float l) {
  float d = l - Lum(c[0], c[1], c[2]);
  for (int i = 0; i < 3; ++i) c[i] += d;
  ClipColor(c, a);
}

void SetSat(float* c, float s) {
  float n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
  for (int i = 0; i < 3; ++i) c[i] = x > n ? (c[i] - n) * s / (x - n) : 0;
}

PremulColor Blend(SkBlendMode mode, PremulColor s, PremulColor d) {
  const float sa = s.a, da = d.a;
  float sc[3] = {s.r, s.g, s.b}, dc[3] = {d.r, d.g, d.b}, rc[3];
  auto porter = [&](float fs, float fd) {
    return PremulColor{s.r * fs + d.r * fd, s.g * fs + d.g * fd, s.b * fs + d.b * fd, sa * fs + da * fd};
  };
  switch (mode) {
    case SkBlendMode::kClear:
      return {0, 0, 0, 0};
    case SkBlendMode::kSrc:
      return s;
    case SkBlendMode::kDst:
      return d;
    case SkBlendMode::kSrcOver:
      return porter(1, 1 - sa);
    case SkBlendMode::kDstOver:
      return porter(1 - da, 1);
    case SkBlendMode::kSrcIn:
      return porter(da, 0);
    case SkBlendMode::kDstIn:
      return porter(0, sa);
    case SkBlendMode::kSrcOut:
      return porter(1 - da, 0);
    case SkBlendMode::kDstOut:
      return porter(0, 1 - sa);
    case SkBlendMode::kSrcATop:
      return porter(da, 1 - sa);
    case SkBlendMode::kDstATop:
      return porter(1 - da, sa);
    case SkBlendMode::kXor:
      return porter(1 - da, 1 - sa);
    case SkBlendMode::kPlus:
      return {std::min(s.r + d.r, 1.0f), std::min(s.g + d.g, 1.0f), std::min(s.b + d.b, 1.0f), std::min(sa + da, 1.0f)};
    case SkBlendMode::kModulate:
      return {s.r * d.r, s.g * d.g, s.b * d.b, sa * da};
    case SkBlendMode::kScreen:
      return {s.r + d.r - s.r * d.r, s.g + d.g - s.g * d.g, s.b + d.b - s.b * d.b, sa + da - sa * da};
    default:
      break;
  }
  const float a = sa + da - sa * da;
  for (int i = 0; i < 3; ++i) {
    float S = sc[i], D = dc[i];
    float r;
    switch (mode) {
      case SkBlendMode::kMultiply:
        r = S * (1 - da) + D * (1 - sa) + S * D;
        break;
      case SkBlendMode::kDarken:
        r = S + D - std::max(S * da, D * sa);
        break;
      case SkBlendMode::kLighten:
        r = S + D - std::min(S * da, D * sa);
        break;
      case SkBlendMode::kDifference:
        r = S + D - 2 * std::min(S * da, D * sa);
        break;
      case SkBlendMode::kExclusion:
        r = S + D - 2 * S * D;
        break;
      case SkBlendMode::kHardLight:
        r = S * (1 - da) + D * (1 - sa) + (2 * S <= sa ? 2 * S * D : sa * da - 2 * (da - D) * (sa - S));
        break;
      case SkBlendMode::kOverlay:
        r = S * (1 - da) + D * (1 - sa) + (2 * D <= da ? 2 * S * D : sa * da - 2 * (da - D) * (sa - S));
        break;
      case SkBlendMode::kColorDodge:
        if (D == 0) {
          r = S * (1 - da);
        } else if (sa - S == 0) {
          r = sa * da + S * (1 - da) + D * (1 - sa);
        } else {
          r = sa * std::min(da, D * sa / (sa - S)) + S * (1 - da) + D * (1 - sa);
        }
        break;
      case SkBlendMode::kColorBurn:
        if (D == da) {
          r = sa * da + S * (1 - da) + D * (1 - sa);
        } else if (S == 0) {
          r = D * (1 - sa);
        } else {
          r = sa * (da - std::min(da, (da - D) * sa / S)) + S * (1 - da) + D * (1 - sa);
        }
        break;
      case SkBlendMode::kSoftLight: {
        float m = da > 0 ? D / da : 0, s2 = 2 * S, m4 = 4 * m;
        float darkSrc = D * (sa + (s2 - sa) * (1 - m));
        float darkDst = (m4 * m4 + m4) * (m - 1) + 7 * m;
        float liteDst = std::sqrt(m) - m;
        float liteSrc = D * sa + da * (s2 - sa) * (4 * D <= da ? darkDst : liteDst);
        r = S * (1 - da) + D * (1 - sa) + (s2 <= sa ? darkSrc : liteSrc);
        break;
      }
      default:
        r = 0;
        break;
    }
    rc[i] = r;
  }
  if (mode == SkBlendMode::kHue || mode == SkBlendMode::kSaturation || mode == SkBlendMode::kColor ||
      mode == SkBlendMode::kLuminosity) {
    // Non-separable modes on colours scaled by the other alpha.
    float c[3];
    float sS[3] = {sc[0] * da, sc[1] * da, sc[2] * da}, dS[3] = {dc[0] * sa, dc[1] * sa, dc[2] * sa};
    float sada = sa * da;
    switch (mode) {
      case SkBlendMode::kHue:
        std::copy(sS, sS + 3, c);
        SetSat(c, std::max({dS[0], dS[1], dS[2]}) - std::min({dS[0], dS[1], dS[2]}));
        SetLum(c, sada, Lum(dS[0], dS[1], dS[2]));
        break;
      case SkBlendMode::kSaturation:
        std::copy(dS, dS + 3, c);
        SetSat(c, std::max({sS[0], sS[1], sS[2]}) - std::min({sS[0], sS[1], sS[2]}));
        SetLum(c, sada, Lum(dS[0], dS[1], dS[2]));
        break;
      case SkBlendMode::kColor:
        std::copy(sS, sS + 3, c);
        SetLum(c, sada, Lum(dS[0], dS[1], dS[2]));
        break;
      default:
        std::copy(dS, dS + 3, c);
        SetLum(c, sada, Lum(sS[0], sS[1], sS[2]));
        break;
    }
    for (int i = 0; i < 3; ++i) rc[i] = c[i] + dc[i] * (1 - sa) + sc[i] * (1 - da);
  }
  return {rc[0], rc[1], rc[2], a};
}

// Adds no path.
constexpr auto kNoPath = [](cairo_t*) {};

// How a shape covers pixels.
struct Geometry {
  // Adds the device-space path (borrowed: the callable outlives the draw).
  CairoStep emit = kNoPath;
  cairo_fill_rule_t fillRule = CAIRO_FILL_RULE_WINDING;
  bool inverse = false;
  bool stroke = false;
  float width = 0;
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
  float miter = 4;
  cairo_matrix_t affine;
  bool antiAlias = false;
  // The source is one colour (premultiplied by cairo as it paints it): a
  // stroke is masked with it directly, without a group painted with it.
  bool solid = false;
  double rgba[4] = {0, 0, 0, 0};
  // The device-space path `emit` adds, when the shape is a path.
  const SkPath* path = nullptr;
  // The paint, when its shader is a gradient that fills the shape straight
  // through it.
  const SkPaint* gradient = nullptr;
  // Paints the source as `source` does but with red and blue swapped, when
  // it can (kNoPath: it cannot).
  bool swappable = false;
  CairoStep swappedSource = kNoPath;
};

// Gradients worked out over a box of device pixels, kept for the draws that
// come back to the same gradient under the same matrix over the same box
// (the copies of a repeater in each frame, a still gradient from frame to
// frame): such a draw composites the kept pixels instead of working the
// gradient out again. A draw that finds none works it out once over its box
// into the least recently used entry, whose pixels are kept from draw to
// draw (and only grown), so that steady drawing asks for no storage.
class GradientPixels {
 public:
  // The gradient of `paint` under `affine` over `box`, as an image whose
  // origin is the box's; null when the shader paints nothing (`*nothing`
  // set) or its pixels cannot be kept. `swapped`: its pixels with red and
  // blue swapped (R, G, B, A bytes), for pixels in that layout.
  cairo_surface_t* get(const SkPaint& paint, const cairo_matrix_t& affine, const SkIRect& box, bool* nothing,
                       bool swapped = false) {
    *nothing = false;
    Key key;
    if (!key.set(paint, affine, box)) return nullptr;
    key.swapped = swapped;
    Entry* victim = &fEntries[0];
    for (Entry& e : fEntries) {
      if (e.surface != nullptr && e.key == key) {
        e.used = ++fClock;
        return e.surface;
      }
      if (e.used < victim->used) victim = &e;
    }
    cairo_pattern_t* pattern = MakePattern(*paint.getShader(), Clamp01(paint.getColor4f().fA));
    if (pattern == nullptr) {
      *nothing = true;
      return nullptr;
    }
    if (victim->surface == nullptr || cairo_image_surface_get_width(victim->surface) < box.width() ||
        cairo_image_surface_get_height(victim->surface) < box.height()) {
      const int w = std::max(box.width(), victim->surface ? cairo_image_surface_get_width(victim->surface) : 0);
      const int h = std::max(box.height(), victim->surface ? cairo_image_surface_get_height(victim->surface) : 0);
      if (victim->surface != nullptr) cairo_surface_destroy(victim->surface);
      victim->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, (w + 31) & ~31, (h + 31) & ~31);
    }
    cairo_surface_set_device_offset(victim->surface, -box.fLeft, -box.fTop);
    cairo_t* pc = cairo_create(victim->surface);
    cairo_rectangle(pc, box.fLeft, box.fTop, box.width(), box.height());
    cairo_clip(pc);
    cairo_set_operator(pc, CAIRO_OPERATOR_SOURCE);
    cairo_set_matrix(pc, &affine);
    cairo_set_source(pc, pattern);
    cairo_paint(pc);
    cairo_destroy(pc);
    cairo_pattern_destroy(pattern);
    cairo_surface_flush(victim->surface);
    cairo_surface_set_device_offset(victim->surface, 0, 0);
    const bool ok = cairo_surface_status(victim->surface) == CAIRO_STATUS_SUCCESS;
    if (ok && swapped) {
      unsigned char* data = cairo_image_surface_get_data(victim->surface);
      const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(victim->surface));
      for (int y = 0; y < box.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < box.width(); ++x) row[x] = SwapRedBlue(row[x]);
      }
      cairo_surface_mark_dirty(victim->surface);
    }
    victim->key = key;
    victim->used = ok ? ++fClock : 0;
    if (!ok) victim->key = Key();
    return ok ? victim->surface : nullptr;
  }

  // Boxes up to this many pixels are kept.
  static constexpr int64_t kMaxArea = 512 * 512;

  ~GradientPixels() {
    for (Entry& e : fEntries) {
      if (e.surface != nullptr) cairo_surface_destroy(e.surface);
    }
  }

 private:
  static constexpr size_t kMaxStops = 16;
  struct Key {
    // What makes the pixels: the shader's kind, geometry, stops and tiling,
    // the paint's alpha, the matrix and the box.
    int kind = -1;
    int tile = 0;
    bool swapped = false;
    float geometry[2 * 2 + 1 + 9 + 1] = {};
    double affine[6] = {};
    SkIRect box = SkIRect::MakeEmpty();
    uint32_t stops = 0;
    float colors[kMaxStops][5] = {};

    bool set(const SkPaint& paint, const cairo_matrix_t& m, const SkIRect& b) {
      const SkShader& shader = *paint.getShader();
      const auto& c = shader.colors();
      const auto& pos = shader.positions();
      if (c.size() > kMaxStops || (!pos.empty() && pos.size() != c.size())) return false;
      kind = static_cast<int>(shader.kind());
      tile = static_cast<int>(shader.tileX());
      float* at = geometry;
      for (int i = 0; i < 2; ++i) {
        *at++ = shader.points()[i].fX;
        *at++ = shader.points()[i].fY;
      }
      *at++ = shader.radius();
      for (int i = 0; i < 9; ++i) *at++ = shader.localMatrix()[i];
      *at++ = paint.getColor4f().fA;
      const double a[6] = {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
      std::copy(a, a + 6, affine);
      box = b;
      stops = static_cast<uint32_t>(c.size()) | (pos.empty() ? 0x100u : 0u);
      for (size_t i = 0; i < c.size(); ++i) {
        const float v[5] = {c[i].fR, c[i].fG, c[i].fB, c[i].fA, pos.empty() ? 0 : pos[i]};
        std::copy(v, v + 5, colors[i]);
      }
      return true;
    }
    // Bitwise: a value that is not a number matches itself.
    bool operator==(const Key& o) const {
      return kind == o.kind && tile == o.tile && swapped == o.swapped && box == o.box && stops == o.stops &&
             std::memcmp(geometry, o.geometry, sizeof(geometry)) == 0 &&
             std::memcmp(affine, o.affine, sizeof(affine)) == 0 &&
             std::memcmp(colors, o.colors, sizeof(colors[0]) * (stops & 0xFF)) == 0;
    }
  };
  struct Entry {
    Key key;
    cairo_surface_t* surface = nullptr;
    uint64_t used = 0;
  };
  Entry fEntries[16];
  uint64_t fClock = 0;
};

// The gradient pixels kept on this thread.
GradientPixels& KeptGradients() {
  thread_local GradientPixels kept;
  return kept;
}

// The whole pixels of the target of `cr` that hold what its current path
// (whose matrix is the identity) fills. Not bounded by the clip, so that a
// gradient drawn in parts (a redraw of part of a frame) is worked out alike.
SkIRect FilledBox(cairo_t* cr) {
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_surface_t* target = cairo_get_target(cr);
  double ox = 0, oy = 0;  // the target's first pixel lies at (-ox, -oy)
  cairo_surface_get_device_offset(target, &ox, &oy);
  const double l = std::max(std::floor(std::min(x0, x1)), -ox);
  const double t = std::max(std::floor(std::min(y0, y1)), -oy);
  const double r = std::min(std::ceil(std::max(x0, x1)), cairo_image_surface_get_width(target) - ox);
  const double b = std::min(std::ceil(std::max(y0, y1)), cairo_image_surface_get_height(target) - oy);
  if (!(l < r && t < b)) return SkIRect::MakeEmpty();
  return SkIRect::MakeLTRB(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
}

// Sets the source of `cr` (whose matrix is the identity) to the gradient of
// `g` over the pixels the current path paints, from the kept gradient
// pixels. False when they are not kept (the box is too large) or the
// gradient paints nothing.
bool SetKeptGradient(cairo_t* cr, const Geometry& g, bool* paintsNothing, bool swapped) {
  *paintsNothing = false;
  const SkIRect box = FilledBox(cr);
  if (box.isEmpty()) {
    *paintsNothing = true;
    return false;
  }
  if (static_cast<int64_t>(box.width()) * box.height() > GradientPixels::kMaxArea) return false;
  cairo_surface_t* pixels = KeptGradients().get(*g.gradient, g.affine, box, paintsNothing, swapped);
  if (pixels == nullptr) return false;
  cairo_set_source_surface(cr, pixels, box.fLeft, box.fTop);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
  return true;
}

// Fills the current path of `cr` with the gradient of `g`, whose local
// coordinates `g.affine` maps to the device; `swapped`: its red and blue
// swapped.
void FillGradient(cairo_t* cr, const Geometry& g, bool swapped) {
  bool nothing = false;
  if (SetKeptGradient(cr, g, &nothing, swapped)) {
    cairo_fill(cr);
    return;
  }
  if (nothing) {
    cairo_new_path(cr);
    return;
  }
  const SkPaint& paint = *g.gradient;
  cairo_pattern_t* pattern = MakePattern(*paint.getShader(), Clamp01(paint.getColor4f().fA), swapped);
  if (pattern == nullptr) {
    cairo_new_path(cr);
    return;
  }
  cairo_save(cr);
  cairo_set_matrix(cr, &g.affine);
  cairo_set_source(cr, pattern);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
}

// Strokes the geometry in opaque black, or in `rgba` when given. Leaves the
// matrix, pen and source changed: the callers end the context (or the group)
// right after.
void StrokeCoverage(cairo_t* cr, const Geometry& g, const double* rgba = nullptr) {
  if (!ScaleWithinLimits(g.affine, g.width) || !std::isfinite(g.miter)) return;
  g.emit(cr);
  if (g.width == 0) {
    // A hairline: one device pixel wide.
    cairo_identity_matrix(cr);
    cairo_set_line_width(cr, 1);
  } else {
    cairo_set_matrix(cr, &g.affine);
    cairo_set_line_width(cr, g.width);
  }
  cairo_set_line_cap(cr, g.cap);
  cairo_set_line_join(cr, g.join);
  cairo_set_miter_limit(cr, std::max(1.0f, g.miter));
  if (rgba != nullptr) {
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
  }
  cairo_stroke(cr);
}

// Adds to the path of `cr` (whose matrix is the identity) the rectangles
// of the box (l, t, w, h) that hold every covered pixel of `mask` (whose
// first pixel is the box's): for each band of 32 rows, the columns from its
// first covered pixel to its last (fewer, taller rectangles cost less than
// tight ones: each is composited on its own). The box's first and last
// pixels are added too: the rectangles then span the box, and a gradient
// painted through them is worked out as over the whole box, only over fewer
// pixels. False when nothing is covered.
bool CoveredBands(cairo_t* cr, cairo_surface_t* mask, int l, int t, int w, int h) {
  constexpr int kBand = 32;
  const auto* data = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  bool any = false;
  for (int top = 0; top < h; top += kBand) {
    int first = w, last = -1;
    const int bottom = std::min(h, top + kBand);
    for (int y = top; y < bottom; ++y) {
      const uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
      // Eight pixels a step while they are all uncovered.
      int x = 0;
      uint64_t word;
      while (x + 8 <= first && (std::memcpy(&word, row + x, 8), word == 0)) x += 8;
      while (x < first && row[x] == 0) ++x;
      first = std::min(first, x);
      int r = w;
      while (r - 8 > last && (std::memcpy(&word, row + r - 8, 8), word == 0)) r -= 8;
      --r;
      while (r > last && row[r] == 0) --r;
      last = std::max(last, r);
    }
    if (last < first) continue;
    any = true;
    cairo_rectangle(cr, l + first, t + top, last + 1 - first, bottom - top);
  }
  if (!any) return false;
  cairo_rectangle(cr, l, t, 1, 1);
  cairo_rectangle(cr, l + w - 1, t + h - 1, 1, 1);
  return true;
}

// Strokes the geometry with the gradient of `g`, whose local coordinates
// `g.affine` maps to the device, under the clip of `cr`.
void StrokeGradient(cairo_t* cr, const Geometry& g, bool swapped) {
  // The stroke's coverage, drawn into an alpha mask over the clip's box, is
  // painted through with the gradient in one go: cairo stroking with the
  // gradient itself works it out row by row, at a cost for each row.
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  if (!(x0 < x1 && y0 < y1)) return;
  const int l = static_cast<int>(std::floor(x0)), t = static_cast<int>(std::floor(y0));
  const int w = static_cast<int>(std::ceil(x1)) - l, h = static_cast<int>(std::ceil(y1)) - t;
  const SkPaint& paint = *g.gradient;
  cairo_pattern_t* pattern = MakePattern(*paint.getShader(), Clamp01(paint.getColor4f().fA), swapped);
  if (pattern == nullptr) return;
  // The mask's storage, kept between draws and only grown.
  struct Mask {
    cairo_surface_t* surface = nullptr;
    ~Mask() {
      if (surface != nullptr) cairo_surface_destroy(surface);
    }
  };
  thread_local Mask kept;
  cairo_surface_t*& mask = kept.surface;
  if (mask == nullptr || cairo_image_surface_get_width(mask) < w || cairo_image_surface_get_height(mask) < h) {
    const int mw = std::max(w, mask != nullptr ? cairo_image_surface_get_width(mask) : 0);
    const int mh = std::max(h, mask != nullptr ? cairo_image_surface_get_height(mask) : 0);
    if (mask != nullptr) cairo_surface_destroy(mask);
    mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
  }
  if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_set_device_offset(mask, -l, -t);
    cairo_t* mc = cairo_create(mask);
    cairo_rectangle(mc, l, t, w, h);
    cairo_clip(mc);
    cairo_set_operator(mc, CAIRO_OPERATOR_CLEAR);
    cairo_paint(mc);
    cairo_set_operator(mc, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(mc, cairo_get_antialias(cr));
    StrokeCoverage(mc, g);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    cairo_surface_set_device_offset(mask, 0, 0);
    cairo_save(cr);
    cairo_set_matrix(cr, &g.affine);
    cairo_set_source(cr, pattern);
    cairo_identity_matrix(cr);
    if (CoveredBands(cr, mask, l, t, w, h)) {
      cairo_clip(cr);
      cairo_mask_surface(cr, mask, l, t);
    } else {
      cairo_new_path(cr);
    }
    cairo_restore(cr);
  }
  cairo_pattern_destroy(pattern);
}

// Clips `cr` to whole device pixels that hold everything the stroke of `g`
// can cover: the path's bounds widened by the pen (its half width through
// the matrix, miter joins and square caps at their longest) and a margin.
// False when those pixels lie outside `drawable` (the stroke shows nowhere).
// Without `clip` it only tells that, and leaves the clip of `cr` as it is.
bool ClipToStroke(cairo_t* cr, const Geometry& g, const SkIRect& drawable, bool clip = true) {
  if (!ScaleWithinLimits(g.affine, g.width) || !std::isfinite(g.miter)) return true;
  g.emit(cr);
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_new_path(cr);
  if (!(x0 <= x1 && y0 <= y1)) return true;  // no path: nothing to bound
  const cairo_matrix_t& m = g.affine;
  double factor = 1;
  if (g.join == CAIRO_LINE_JOIN_MITER) factor = std::max(factor, static_cast<double>(std::max(1.0f, g.miter)));
  if (g.cap == CAIRO_LINE_CAP_SQUARE) factor = std::max(factor, M_SQRT2);
  // Hairlines are one device pixel wide.
  const double half =
      g.width == 0 ? 0.5 : 0.5 * g.width * (std::fabs(m.xx) + std::fabs(m.xy) + std::fabs(m.yx) + std::fabs(m.yy));
  const double pen = half * factor;
  const double margin = pen + 2;
  const double left = std::floor(x0 - margin), top = std::floor(y0 - margin);
  const double right = std::ceil(x1 + margin), bottom = std::ceil(y1 + margin);
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return true;
  if (right <= drawable.fLeft || bottom <= drawable.fTop || left >= drawable.fRight || top >= drawable.fBottom) {
    return false;
  }
  if (clip) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_clip(cr);
  }
  return true;
}

// The device rectangle of clip `c` when its matrix only scales and moves and
// the rectangle's device edges fall on pixel edges.
std::optional<SkRect> PixelAlignedRect(const ClipEntry& c) {
  const SkMatrix m = c.ctm.asM33();
  if (m.getSkewX() != 0 || m.getSkewY() != 0 || m[SkMatrix::kMPersp0] != 0 || m[SkMatrix::kMPersp1] != 0 ||
      m[SkMatrix::kMPersp2] != 1) {
    return std::nullopt;
  }
  const SkRect r = m.mapRect(c.rect);
  for (float edge : {r.fLeft, r.fTop, r.fRight, r.fBottom}) {
    if (!std::isfinite(edge) || std::floor(edge) != edge) return std::nullopt;
  }
  return r;
}

// Whether each clip covers every pixel of `bounds` wholly or not at all:
// aliased, or a rectangle whose device edges each fall on pixel edges or
// outside `bounds`. Under such clips a stroke's coverage clipped once paints
// what it paints clipped twice.
bool ClipsCoverWholePixels(const Clips& clips, const SkIRect& bounds) {
  for (const ClipEntry& c : clips) {
    if (!c.antiAlias || PixelAlignedRect(c).has_value()) continue;
    const SkMatrix m = c.ctm.asM33();
    if (m.getSkewX() != 0 || m.getSkewY() != 0 || m[SkMatrix::kMPersp0] != 0 || m[SkMatrix::kMPersp1] != 0 ||
        m[SkMatrix::kMPersp2] != 1) {
      return false;
    }
    const SkRect r = m.mapRect(c.rect);
    auto whole = [](float edge, int low, int high) {
      return std::isfinite(edge) && (std::floor(edge) == edge || edge <= low || edge >= high);
    };
    if (!whole(r.fLeft, bounds.fLeft, bounds.fRight) || !whole(r.fRight, bounds.fLeft, bounds.fRight) ||
        !whole(r.fTop, bounds.fTop, bounds.fBottom) || !whole(r.fBottom, bounds.fTop, bounds.fBottom)) {
      return false;
    }
  }
  return true;
}

// The pixels rectangle clips leave when each is a rectangle whose device
// edges fall on pixel edges or outside `bounds` (under a matrix that only
// scales and moves): their intersection in `box`. False for clips of any
// other kind. An edge outside the bounds clips nothing there, so a clip just
// past the surface's sides leaves what no clip leaves.
bool PixelRectClips(const Clips& clips, const SkIRect& bounds, SkIRect* box) {
  SkIRect out = bounds;
  for (const ClipEntry& c : clips) {
    if (c.op != SkClipOp::kIntersect) return false;
    const SkMatrix m = c.ctm.asM33();
    if (!m.isFinite() || m.getScaleX() == 0 || m.getScaleY() == 0) return false;
    if (m.getSkewX() != 0 || m.getSkewY() != 0 || m[SkMatrix::kMPersp0] != 0 || m[SkMatrix::kMPersp1] != 0 ||
        m[SkMatrix::kMPersp2] != 1) {
      return false;
    }
    const SkRect r = m.mapRect(c.rect);
    // Each edge on a pixel edge, or held to the bounds from outside them.
    int edges[4];
    const float values[4] = {r.fLeft, r.fTop, r.fRight, r.fBottom};
    const int low[4] = {bounds.fLeft, bounds.fTop, bounds.fLeft, bounds.fTop};
    const int high[4] = {bounds.fRight, bounds.fBottom, bounds.fRight, bounds.fBottom};
    for (int i = 0; i < 4; ++i) {
      const float edge = values[i];
      if (!std::isfinite(edge)) return false;
      if (edge <= low[i]) {
        edges[i] = low[i];
      } else if (edge >= high[i]) {
        edges[i] = high[i];
      } else if (std::floor(edge) == edge) {
        edges[i] = static_cast<int>(edge);
      } else {
        return false;
      }
    }
    if (!out.intersect(SkIRect::MakeLTRB(edges[0], edges[1], edges[2], edges[3]))) out.setEmpty();
  }
  *box = out;
  return true;
}

// The pixels of the target beside a box, in the rows it spans, that a draw
// clipped to those whole rows may change: kept before it and put back
// after it, so that only the box changes.
class KeptSides {
 public:
  // `cr` is clipped as the draw will be.
  KeptSides(cairo_surface_t* target, cairo_t* cr, const SkIRect& box) : fTarget(target), fBox(box) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    if (!(x0 < x1 && y0 < y1)) return;
    fArea = SkIRect::MakeLTRB(static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
                              static_cast<int>(std::ceil(x1)), static_cast<int>(std::ceil(y1)));
    if (!fArea.intersect(SkIRect::MakeLTRB(fArea.fLeft, box.fTop, fArea.fRight, box.fBottom)) ||
        !fArea.intersect(
            SkIRect::MakeWH(cairo_image_surface_get_width(target), cairo_image_surface_get_height(target)))) {
      fArea.setEmpty();
      return;
    }
    copy(true);
  }
  ~KeptSides() {
    if (fArea.isEmpty()) return;
    cairo_surface_flush(fTarget);
    copy(false);
    cairo_surface_mark_dirty_rectangle(fTarget, fArea.fLeft, fArea.fTop, fArea.width(), fArea.height());
  }
  KeptSides(const KeptSides&) = delete;
  KeptSides& operator=(const KeptSides&) = delete;

 private:
  // Copies the parts of the area left and right of the box out (`save`) or
  // back.
  void copy(bool save) {
    if (save) cairo_surface_flush(fTarget);
    SkPixmap px = skstub::CairoPixmap(fTarget);
    const int bpp = px.info().bytesPerPixel();
    const int left = std::clamp(fBox.fLeft, fArea.fLeft, fArea.fRight);
    const int right = std::clamp(fBox.fRight, left, fArea.fRight);
    const size_t leftBytes = static_cast<size_t>(left - fArea.fLeft) * bpp;
    const size_t rightBytes = static_cast<size_t>(fArea.fRight - right) * bpp;
    if (leftBytes + rightBytes == 0) return;  // the box spans the area's rows
    // Storage kept between draws.
    thread_local std::vector<uint8_t> kept;
    if (save) kept.resize((leftBytes + rightBytes) * static_cast<size_t>(fArea.height()));
    uint8_t* at = kept.data();
    for (int y = fArea.fTop; y < fArea.fBottom; ++y) {
      auto* l = static_cast<uint8_t*>(const_cast<void*>(px.addr(fArea.fLeft, y)));
      auto* r = static_cast<uint8_t*>(const_cast<void*>(px.addr(right, y)));
      if (save) {
        std::memcpy(at, l, leftBytes);
        std::memcpy(at + leftBytes, r, rightBytes);
      } else {
        std::memcpy(l, at, leftBytes);
        std::memcpy(r, at + leftBytes, rightBytes);
      }
      at += leftBytes + rightBytes;
    }
  }

  cairo_surface_t* fTarget;
  SkIRect fBox;
  SkIRect fArea = SkIRect::MakeEmpty();
};

// Whether the current path's fill can cover pixels of `drawable`.
bool FillMayShow(cairo_t* cr, const SkIRect& drawable) {
  double x0, y0, x1, y1;
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  if (!(x0 <= x1 && y0 <= y1)) return false;  // no path covers nothing
  return std::floor(x0) - 1 < drawable.fRight && std::floor(y0) - 1 < drawable.fBottom &&
         std::ceil(x1) + 1 > drawable.fLeft && std::ceil(y1) + 1 > drawable.fTop;
}

Geometry ShapeGeometry(const SkPaint& paint, const cairo_matrix_t& affine, bool stroke) {
  Geometry g;
  g.stroke = stroke;
  g.antiAlias = paint.isAntiAlias();
  g.affine = affine;
  g.width = paint.getStrokeWidth();
  g.cap = paint.getStrokeCap() == SkPaint::kRound_Cap    ? CAIRO_LINE_CAP_ROUND
          : paint.getStrokeCap() == SkPaint::kSquare_Cap ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_BUTT;
  g.join = paint.getStrokeJoin() == SkPaint::kRound_Join   ? CAIRO_LINE_JOIN_ROUND
           : paint.getStrokeJoin() == SkPaint::kBevel_Join ? CAIRO_LINE_JOIN_BEVEL
                                                           : CAIRO_LINE_JOIN_MITER;
  g.miter = paint.getStrokeMiter();
  return g;
}

void CairoSolidPixel(const double rgba[4], uint8_t out[4]);

// Coverage masks of recently drawn glyph runs in device pixels, each made by
// cairo filling the run's outlines (the coverage it paints them with) when
// the same run is drawn at the same place a second time, and painted again
// while it is: a frame that draws the same text again paints only the pixels
// its clips leave, without cairo. Runs are kept on each drawing thread in
// eight-way sets, the least recently used made over, within a budget of mask
// bytes; each keeps its font face alive.
class GlyphMasks {
 public:
  struct Mask {
    cairo_font_face_t* face = nullptr;
    double size = 0;
    cairo_matrix_t matrix{};
    std::vector<cairo_glyph_t> glyphs;
    bool made = false;                    // seen once only: no mask yet
    SkIRect area = SkIRect::MakeEmpty();  // the device pixels the mask spans
    int stride = 0;
    std::vector<uint8_t> coverage;
    uint64_t used = 0;
  };
  static constexpr int kSets = 64, kWays = 8;
  static constexpr size_t kBudget = size_t{4} << 20;  // mask bytes a thread
  static constexpr int64_t kMaxPixels = int64_t{1} << 18;

  GlyphMasks() = default;
  GlyphMasks(const GlyphMasks&) = delete;
  GlyphMasks& operator=(const GlyphMasks&) = delete;
  ~GlyphMasks() {
    for (Mask& m : fMasks) {
      if (m.face != nullptr) cairo_font_face_destroy(m.face);
    }
  }

  // The mask of the glyphs at `matrix` (font space to device, the font's
  // options set by `emit`) over `target`; null when the run is new (it is
  // noted) or cairo cannot make its mask (the caller draws it).
  const Mask* find(cairo_surface_t* target, cairo_font_face_t* face, double size, const cairo_matrix_t& matrix,
                   const cairo_glyph_t* glyphs, size_t count, CairoStep emit) {
    ++fClock;
    uint64_t h = reinterpret_cast<uintptr_t>(face) * 0x9E3779B97F4A7C15ull;
    auto mix = [&h](double v) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      // Every bit of the value moves every bit of the hash.
      h ^= bits;
      h ^= h >> 33;
      h *= 0xFF51AFD7ED558CCDull;
      h ^= h >> 33;
    };
    for (double v : {size, matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0}) mix(v);
    for (size_t i = 0; i < count; ++i) {
      mix(static_cast<double>(glyphs[i].index));
      mix(glyphs[i].x);
      mix(glyphs[i].y);
    }
    Mask* set = &fMasks[h % kSets * kWays];
    Mask* oldest = set;
    for (Mask* m = set; m < set + kWays; ++m) {
      if (m->face == face && m->size == size && SameMatrix(m->matrix, matrix) && m->glyphs.size() == count &&
          std::equal(glyphs, glyphs + count, m->glyphs.begin(), [](const cairo_glyph_t& a, const cairo_glyph_t& b) {
            return a.index == b.index && a.x == b.x && a.y == b.y;
          })) {
        m->used = fClock;
        if (!m->made && !make(target, m, emit)) return nullptr;
        return m;
      }
      if (m->used < oldest->used) oldest = m;
    }
    Mask& m = *oldest;
    if (m.face != nullptr) cairo_font_face_destroy(m.face);
    m.face = cairo_font_face_reference(face);
    m.size = size;
    m.matrix = matrix;
    m.glyphs.assign(glyphs, glyphs + count);
    m.made = false;
    m.used = fClock;
    return nullptr;
  }

 private:
  static bool SameMatrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
    return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
  }

  // Fills the run's outlines into its mask.
  bool make(cairo_surface_t* target, Mask* m, CairoStep emit) {
    // The outlines' device extents, worked out over the target (cairo
    // leaves out glyphs far outside the surface it draws on).
    cairo_t* probe = cairo_create(target);
    emit(probe);
    double x0, y0, x1, y1;
    cairo_path_extents(probe, &x0, &y0, &x1, &y1);
    const bool probed = cairo_status(probe) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(probe);
    if (!probed || !(x0 <= x1 && y0 <= y1) ||
        !(std::fabs(x0) < kMaxCoordinate && std::fabs(x1) < kMaxCoordinate && std::fabs(y0) < kMaxCoordinate &&
          std::fabs(y1) < kMaxCoordinate)) {
      return false;
    }
    SkIRect area = SkIRect::MakeLTRB(static_cast<int>(std::floor(x0)) - 1, static_cast<int>(std::floor(y0)) - 1,
                                     static_cast<int>(std::ceil(x1)) + 1, static_cast<int>(std::ceil(y1)) + 1);
    if (static_cast<int64_t>(area.width()) * area.height() > kMaxPixels) return false;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, area.width());
    const size_t bytes = static_cast<size_t>(stride) * area.height();
    if (bytes > m->coverage.capacity()) {
      if (fBytes - m->coverage.capacity() + bytes > kBudget) return false;
      fBytes -= m->coverage.capacity();
      m->coverage.assign(bytes, 0);
      fBytes += m->coverage.capacity();
    } else {
      m->coverage.assign(bytes, 0);
    }
    cairo_surface_t* mask =
        cairo_image_surface_create_for_data(m->coverage.data(), CAIRO_FORMAT_A8, area.width(), area.height(), stride);
    cairo_surface_set_device_offset(mask, -area.fLeft, -area.fTop);
    cairo_t* cr = cairo_create(mask);
    emit(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(mask);
    cairo_surface_destroy(mask);
    if (!ok) return false;
    m->area = area;
    m->stride = stride;
    m->made = true;
    return true;
  }

  Mask fMasks[kSets * kWays];
  uint64_t fClock = 0;
  size_t fBytes = 0;  // the masks' storage
};

// Paints a solid-colour, source-over fill of glyph outlines through their
// kept coverage mask into the pixels of the whole-pixel rectangle clips
// leave: true when it painted them (or found they show nowhere), false when
// the draw is left to cairo.
bool PaintGlyphMask(skstub::RasterBacking* backing, const SkIRect& deviceBounds, const SkPaint& paint,
                    const Clips& clips, cairo_font_face_t* face, double size, const cairo_matrix_t& matrix,
                    const cairo_glyph_t* glyphs, size_t count, CairoStep emit) {
  if (paint.getShader() != nullptr || paint.getStyle() != SkPaint::kFill_Style || !paint.isAntiAlias() ||
      paint.getBlendMode_or(SkBlendMode::kSrcOver) != SkBlendMode::kSrcOver) {
    return false;
  }
  SkIRect box = SkIRect::MakeEmpty();
  if (!PixelRectClips(clips, deviceBounds, &box)) return false;
  cairo_surface_t* surface = backing->surface;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(surface, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  if (!box.intersect(
          SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)))) {
    return true;
  }
  thread_local GlyphMasks masks;
  const GlyphMasks::Mask* mask = masks.find(surface, face, size, matrix, glyphs, count, emit);
  if (mask == nullptr) return false;
  SkIRect area = mask->area;
  if (!area.intersect(box)) return true;
  const SkColor4f c = paint.getColor4f();
  const double rgba[4] = {Clamp01(c.fR), Clamp01(c.fG), Clamp01(c.fB), Clamp01(c.fA)};
  uint8_t pixel[4];
  CairoSolidPixel(rgba, pixel);
  if (pixel[3] == 0) return true;
  OwnPixels px(backing, area);
  if (px.swapped()) SwapRedBlue(pixel);
  const uint8_t* coverage = mask->coverage.data() + static_cast<size_t>(area.fTop - mask->area.fTop) * mask->stride +
                            (area.fLeft - mask->area.fLeft);
  skstub::PaintCoverage(coverage, static_cast<size_t>(mask->stride), area.width(), area.height(), pixel,
                        px.at(area.fLeft, area.fTop), px.rowBytes());
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

SkIRect skstub::DrawableArea(const Clips& clips, const SkIRect& bounds) {
  SkRect area = SkRect::Make(bounds);
  for (const ClipEntry& c : clips) {
    if (c.op != SkClipOp::kIntersect) continue;
    cairo_matrix_t affine;
    // Such a clip is empty (see ApplyClips).
    if (!Affine(c.ctm, &affine)) return SkIRect::MakeEmpty();
    SkRect r = c.ctm.asM33().mapRect(c.rect);
    // A clip too far out is cut near the pixels; a clip that is not finite
    // narrows nothing here.
    if (!r.isFinite()) continue;
    if (!area.intersect(r.makeOutset(1, 1))) return SkIRect::MakeEmpty();
  }
  SkIRect out = area.roundOut();
  out.fLeft -= 1;
  out.fTop -= 1;
  out.fRight += 1;
  out.fBottom += 1;
  if (!out.intersect(bounds)) return SkIRect::MakeEmpty();
  return out;
}

void skstub::RasterBacking::noteArea(const SkIRect& area) {
  fArea = area;
  if (!fArea.intersect(
          SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface)))) {
    fArea.setEmpty();
  }
  if (fClearKnown && !fArea.isEmpty()) {
    SkIRect& c = fChangedSinceClear;
    c = c.isEmpty() ? fArea
                    : SkIRect::MakeLTRB(std::min(c.fLeft, fArea.fLeft), std::min(c.fTop, fArea.fTop),
                                        std::max(c.fRight, fArea.fRight), std::max(c.fBottom, fArea.fBottom));
  }
}

bool skstub::RasterBacking::paintsOwnLayout() const {
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  if (!convert) return true;
  // RGBA pixels are kept current themselves (see SkSurface.cc): cairo's copy
  // is brought up to date around each of its draws.
  return !lazy && external.colorType() == kRGBA_8888_SkColorType && external.alphaType() == kPremul_SkAlphaType &&
         external.addr() != nullptr && external.rowBytes() % 4 == 0;
}

bool skstub::RasterBacking::beginPixels(const SkIRect& area, Pixels* out) {
  if (!paintsOwnLayout()) return false;
  noteArea(area);
  fOwnPixels = convert;
  if (convert) {
    *out = {static_cast<uint8_t*>(external.writable_addr()), external.rowBytes(), true};
  } else {
    cairo_surface_flush(surface);
    *out = {cairo_image_surface_get_data(surface), static_cast<size_t>(cairo_image_surface_get_stride(surface)), false};
  }
  return true;
}

void skstub::RasterBacking::endPixels() {
  if (!fOwnPixels && !fArea.isEmpty()) {
    cairo_surface_mark_dirty_rectangle(surface, fArea.fLeft, fArea.fTop, fArea.width(), fArea.height());
  }
  fOwnPixels = false;
  if (changed) changed(fArea);
  fArea.setEmpty();
}

skstub::RasterBacking::~RasterBacking() {
  if (fSwapped != nullptr) cairo_surface_destroy(fSwapped);
}

cairo_surface_t* skstub::RasterBacking::beginSwapped(const SkIRect& area) {
  if (!convert || !paintsOwnLayout()) return nullptr;
  if (fSwapped == nullptr) {
    if (external.rowBytes() > static_cast<size_t>(INT32_MAX)) return nullptr;
    cairo_surface_t* over =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(external.writable_addr()), CAIRO_FORMAT_ARGB32,
                                            external.width(), external.height(), static_cast<int>(external.rowBytes()));
    if (cairo_surface_status(over) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(over);
      return nullptr;
    }
    fSwapped = over;
  }
  noteArea(area);
  // The pixels are written behind cairo's back between its draws.
  if (!fArea.isEmpty()) {
    cairo_surface_mark_dirty_rectangle(fSwapped, fArea.fLeft, fArea.fTop, fArea.width(), fArea.height());
  }
  return fSwapped;
}

void skstub::RasterBacking::endSwapped() {
  cairo_surface_flush(fSwapped);
  if (changed) changed(fArea);
  fArea.setEmpty();
}

cairo_surface_t* skstub::RasterBacking::begin(const SkIRect& area) {
  noteArea(area);
  if (convert && lazy) {
    if (!cairoCurrent) {
      ++conversions;
      convertedPixels += static_cast<uint64_t>(external.width()) * static_cast<uint64_t>(external.height());
      cairo_surface_flush(surface);
      external.readPixels(CairoPixmap(surface), 0, 0);
      cairo_surface_mark_dirty(surface);
      cairoCurrent = true;
    }
  } else if (convert && !fArea.isEmpty()) {
    ++conversions;
    convertedPixels += static_cast<uint64_t>(fArea.width()) * static_cast<uint64_t>(fArea.height());
    cairo_surface_flush(surface);
    SkPixmap all = CairoPixmap(surface);
    SkPixmap part(all.info().makeWH(fArea.width(), fArea.height()), all.addr(fArea.fLeft, fArea.fTop), all.rowBytes());
    external.readPixels(part, fArea.fLeft, fArea.fTop);
    cairo_surface_mark_dirty_rectangle(surface, fArea.fLeft, fArea.fTop, fArea.width(), fArea.height());
  }
  return surface;
}

void skstub::RasterBacking::end() {
  cairo_surface_flush(surface);
  if (convert && !lazy && !fArea.isEmpty()) {
    SkPixmap all = CairoPixmap(surface);
    SkPixmap part(all.info().makeWH(fArea.width(), fArea.height()), all.addr(fArea.fLeft, fArea.fTop), all.rowBytes());
    SkPixmap to(external.info().makeWH(fArea.width(), fArea.height()), external.addr(fArea.fLeft, fArea.fTop),
                external.rowBytes());
    part.readPixels(to, 0, 0);
  }
  if (changed) changed(fArea);
  fArea.setEmpty();
}

void skstub::RasterBacking::clearedTo(uint32_t pixel) {
  fClearKnown = owned;
  fClearPixel = pixel;
  fChangedSinceClear.setEmpty();
}

SkIRect skstub::RasterBacking::areaToClear(uint32_t pixel) const {
  if (fClearKnown && fClearPixel == pixel) return fChangedSinceClear;
  return SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
}

const SkPixmap& skstub::RasterBacking::externalPixels() {
  exposed();
  if (convert && lazy && cairoCurrent) {
    ++conversions;
    convertedPixels += static_cast<uint64_t>(external.width()) * static_cast<uint64_t>(external.height());
    cairo_surface_flush(surface);
    CairoPixmap(surface).readPixels(external, 0, 0);
    // The caller may write into them: they are the current copy now.
    cairoCurrent = false;
  }
  return external;
}

SkDevice::~SkDevice() = default;

namespace {

// cairo's flattening tolerance (device pixels), which the scan converter
// keeps for the shapes it draws in cairo's place.
constexpr double kTolerance = 0.1;

// Pen vertices beyond which a round cap is left to cairo.
constexpr double kMaxScanRadius = 1000;

// Path outlines on the fixed-point grid for the scan converter, noting
// whether the outline is rectilinear for cairo (no curves, every line
// upright or level), which cairo fills as boxes instead.
struct ScanSink {
  skstub::ScanConverter* scan;
  skstub::FixedPoint current{0, 0};
  bool curves = false, slanted = false;
  static skstub::FixedPoint Fixed(double x, double y) { return {skstub::ToFixed(x), skstub::ToFixed(y)}; }
  void moveTo(double x, double y) {
    current = Fixed(x, y);
    scan->moveTo(current);
  }
  void lineTo(double x, double y) {
    const skstub::FixedPoint p = Fixed(x, y);
    slanted |= p.x != current.x && p.y != current.y;
    scan->lineTo(p);
    current = p;
  }
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    const skstub::FixedPoint b = Fixed(x1, y1), c = Fixed(x2, y2), d = Fixed(x3, y3);
    if (b == current && c == current && d == current) return;  // a line of no length
    curves = true;
    scan->cubicTo(b, c, d, kTolerance);
    current = d;
  }
  void close() { scan->close(); }
};

// The premultiplied BGRA bytes cairo paints for a colour set as doubles.
void CairoSolidPixel(const double rgba[4], uint8_t out[4]) {
  auto toByte = [](double v) { return static_cast<uint8_t>(static_cast<uint16_t>(v * 65535.0 + 0.5) >> 8); };
  out[0] = toByte(rgba[2] * rgba[3]);
  out[1] = toByte(rgba[1] * rgba[3]);
  out[2] = toByte(rgba[0] * rgba[3]);
  out[3] = toByte(rgba[3]);
}

// Paints the outline in `scan` into the pixels of `box`, when it lies within
// the surface: cairo cuts shapes that cross the surface's sides with edges
// of its own, and those are left to it (false).
bool PaintScanned(skstub::RasterBacking* backing, const SkIRect& box, const SkIRect& surfaceBounds, const Geometry& g,
                  skstub::ScanConverter* scan) {
  scan->close();  // its closing edge counts in its bounds
  const SkIRect shape = scan->bounds();
  if (shape.isEmpty()) return true;
  if (shape.fLeft < surfaceBounds.fLeft || shape.fTop < surfaceBounds.fTop || shape.fRight - 1 > surfaceBounds.fRight ||
      shape.fBottom - 1 > surfaceBounds.fBottom) {
    return false;
  }
  // Only the pixels the shape can reach are touched (and, over pixels in
  // another layout, brought to cairo's and back).
  SkIRect area = SkIRect::MakeLTRB(shape.fLeft - 1, shape.fTop - 1, shape.fRight + 1, shape.fBottom + 1);
  if (!area.intersect(box)) return true;
  uint8_t pixel[4];
  CairoSolidPixel(g.rgba, pixel);
  if (pixel[3] == 0) return true;
  OwnPixels px(backing, area);
  if (px.swapped()) SwapRedBlue(pixel);
  scan->fill(false, area, pixel, px.row(0), px.rowBytes());
  return true;
}

// Draws solid-colour source-over fills of paths and strokes of single
// segments and smooth closed curves with the raster device's own scan
// converter, under clips that leave `clipBox`, a rectangle of whole pixels
// (see PixelRectClips): true when it drew the shape (or found it shows
// nowhere), false when cairo has to draw it.
bool ScanShape(skstub::RasterBacking* backing, const SkIRect& clipBox, const Geometry& g, SkBlendMode mode) {
  if (g.path == nullptr || mode != SkBlendMode::kSrcOver || g.inverse || !g.antiAlias || !g.solid) return false;
  // Even-odd fills where edges cross can differ from cairo's by a level
  // more than its pixels allow: cairo draws them.
  if (!g.stroke && g.fillRule == CAIRO_FILL_RULE_EVEN_ODD) return false;
  SkIRect box = clipBox;
  cairo_surface_t* surface = backing->surface;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(surface, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  const SkIRect surfaceBounds =
      SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  if (!box.intersect(surfaceBounds)) return true;  // nothing to paint
  thread_local skstub::ScanConverter scan;         // buffers kept between draws
  scan.reset();
  if (g.stroke) {
    // One straight segment, or one closed contour of curves, under a pen of
    // the identity.
    const cairo_matrix_t& m = g.affine;
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || !(g.width > 0) || !(g.width <= 2 * kMaxScanRadius)) {
      return false;
    }
    const SkPath& path = *g.path;
    if (path.countVerbs() > 2) {
      // One closed contour of curves that turns smoothly (circles, ovals).
      struct KnotSink {
        std::vector<skstub::FixedPoint>* knots;
        bool ok = true;
        int moves = 0;
        bool closed = false;
        void moveTo(double x, double y) {
          ok &= ++moves == 1;
          knots->push_back(ScanSink::Fixed(x, y));
        }
        void lineTo(double, double) { ok = false; }
        void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
          ok &= !closed;
          knots->push_back(ScanSink::Fixed(x1, y1));
          knots->push_back(ScanSink::Fixed(x2, y2));
          knots->push_back(ScanSink::Fixed(x3, y3));
        }
        void close() { closed = true; }
      };
      thread_local std::vector<skstub::FixedPoint> knots, cw, ccw;  // kept between draws
      knots.clear();
      KnotSink sink{&knots};
      AppendPathTo(sink, path);
      if (!sink.ok || !sink.closed || knots.size() < 4 ||
          !skstub::StrokeClosedCurves(knots.data(), static_cast<int>((knots.size() - 1) / 3), g.width, kTolerance,
                                      &scan, &cw, &ccw)) {
        return false;
      }
      return PaintScanned(backing, box, surfaceBounds, g, &scan);
    }
    if (path.points().size() != 2 || path.countVerbs() != 2) return false;
    SkPath::Iter it(path, false);
    SkPoint p[4];
    if (it.next(p) != SkPath::kMove_Verb || it.next(p) != SkPath::kLine_Verb) return false;
    const skstub::FixedPoint a = ScanSink::Fixed(p[0].fX, p[0].fY), b = ScanSink::Fixed(p[1].fX, p[1].fY);
    const int cap = g.cap == CAIRO_LINE_CAP_ROUND ? 1 : g.cap == CAIRO_LINE_CAP_SQUARE ? 2 : 0;
    // cairo draws upright and level segments with butt or square caps as
    // boxes.
    if (cap != 1 && (a.x == b.x || a.y == b.y)) return false;
    if (!skstub::StrokeSegment(a, b, g.width, cap, kTolerance, &scan)) return false;
  } else {
    ScanSink sink{&scan};
    AppendPathTo(sink, *g.path);
    if (!sink.curves && !sink.slanted) return false;  // boxes for cairo
  }
  return PaintScanned(backing, box, surfaceBounds, g, &scan);
}

// A linear or radial gradient clamped at its ends, worked out pixel by pixel
// at the pixels' centres as cairo's rasterizer works it out for a pattern:
// stops as 16-bit colours, the colour between two stops interpolated
// unpremultiplied and premultiplied after, rounded to bytes. Positions
// along the ramp are on 16.16 fixed point. May differ from cairo by a level
// where a position falls on the rounding edge.
class GradientShade {
 public:
  static constexpr size_t kMaxStops = 16;

  // False when the paint's gradient is none of those (or not finite, or its
  // matrix cannot be inverted): cairo paints it. `swapped`: the pixels are
  // worked out with red and blue swapped (R, G, B, A bytes).
  bool set(const SkPaint& paint, const cairo_matrix_t& affine, bool swapped = false) {
    const SkShader* shader = paint.getShader();
    if (shader == nullptr || shader->tileX() != SkTileMode::kClamp || Degenerate(*shader)) return false;
    const SkShader::Kind kind = shader->kind();
    const SkPoint* pts = shader->points();
    if (kind == SkShader::Kind::kRadialGradient) {
      fRadial = true;
    } else if (kind == SkShader::Kind::kLinearGradient) {
      fRadial = false;
    } else {
      return false;
    }
    if (!pts[0].isFinite() || !pts[1].isFinite() || !std::isfinite(shader->radius())) return false;
    const auto& colors = shader->colors();
    const auto& positions = shader->positions();
    const size_t n = colors.size();
    if (n == 0 || n > kMaxStops || (!positions.empty() && positions.size() != n)) return false;
    const SkMatrix& local = shader->localMatrix();
    if (!local.isFinite() || local.hasPerspective()) return false;
    // Device to the gradient's space: the inverse of the matrix times the
    // local matrix.
    cairo_matrix_t lm = ToCairo(local), full;
    cairo_matrix_multiply(&full, &lm, &affine);
    if (cairo_matrix_invert(&full) != CAIRO_STATUS_SUCCESS) return false;
    const double alpha = Clamp01(paint.getColor4f().fA);
    // The stops as cairo hands them on: offsets held to 0..1 in order,
    // channels as 16-bit values.
    struct Stop {
      int64_t x;
      float a, r, g, b;
    };
    Stop stops[kMaxStops];
    auto toShort = [](double v) { return static_cast<float>(static_cast<uint16_t>(v * 65535.0 + 0.5)) / 257.0f; };
    for (size_t i = 0; i < n; ++i) {
      const SkColor4f& c = colors[i];
      if (!std::isfinite(c.fR) || !std::isfinite(c.fG) || !std::isfinite(c.fB) || !std::isfinite(c.fA)) return false;
      double offset = positions.empty() ? (n > 1 ? static_cast<double>(i) / (n - 1) : 0) : positions[i];
      if (!std::isfinite(offset)) return false;
      offset = std::min(1.0, std::max(0.0, offset));
      const float red = swapped ? c.fB : c.fR, blue = swapped ? c.fR : c.fB;
      stops[i] = {static_cast<int64_t>(std::lround(offset * 65536.0)), toShort(Clamp01(c.fA) * alpha),
                  toShort(Clamp01(red)), toShort(Clamp01(c.fG)), toShort(Clamp01(blue))};
      if (i > 0 && stops[i].x < stops[i - 1].x) return false;  // cairo would reorder them
    }
    // Intervals: before the first stop, between each two, after the last.
    fCount = static_cast<int>(n) + 1;
    for (int i = 0; i < fCount; ++i) {
      const Stop& l = stops[i == 0 ? 0 : i - 1];
      const Stop& r = stops[i == fCount - 1 ? n - 1 : i];
      Interval& v = fIntervals[i];
      v.left = i == 0 ? INT64_MIN : l.x;
      v.right = i == fCount - 1 ? INT64_MAX : r.x;
      const float lx = static_cast<float>(l.x) / 65536.0f, rx = static_cast<float>(r.x) / 65536.0f;
      if (i == 0 || i == fCount - 1 || !(std::fabs(rx - lx) > 1e-10f)) {
        v.as = v.rs = v.gs = v.bs = 0;
        v.ab = (l.a + r.a) / 2.0f;
        v.rb = (l.r + r.r) / 510.0f;
        v.gb = (l.g + r.g) / 510.0f;
        v.bb = (l.b + r.b) / 510.0f;
      } else {
        const float w = 1.0f / (rx - lx);
        v.ab = (l.a * rx - r.a * lx) * w;
        v.rb = (l.r * rx - r.r * lx) * w / 255.0f;
        v.gb = (l.g * rx - r.g * lx) * w / 255.0f;
        v.bb = (l.b * rx - r.b * lx) * w / 255.0f;
        v.as = (r.a - l.a) * w;
        v.rs = (r.r - l.r) * w / 255.0f;
        v.gs = (r.g - l.g) * w / 255.0f;
        v.bs = (r.b - l.b) * w / 255.0f;
      }
    }
    // Position (linear) or offset from the centre in radii (radial) as
    // affine functions of the device point.
    if (fRadial) {
      const double r = shader->radius();
      fU = {full.xx / r, full.xy / r, (full.x0 - pts[0].fX) / r};
      fV = {full.yx / r, full.yy / r, (full.y0 - pts[0].fY) / r};
    } else {
      const double dx = pts[1].fX - pts[0].fX, dy = pts[1].fY - pts[0].fY, l2 = dx * dx + dy * dy;
      const double ex = dx / l2, ey = dy / l2;
      fU = {full.xx * ex + full.yx * ey, full.xy * ex + full.yy * ey,
            (full.x0 - pts[0].fX) * ex + (full.y0 - pts[0].fY) * ey};
      fV = {0, 0, 0};
    }
    return std::isfinite(fU.x) && std::isfinite(fU.y) && std::isfinite(fU.c) && std::isfinite(fV.x) &&
           std::isfinite(fV.y) && std::isfinite(fV.c);
  }

  // The premultiplied BGRA words of `count` pixels from (x, y).
  void row(int x, int y, int count, uint32_t* out) const {
    const double cx = x + 0.5, cy = y + 0.5;
    const double u0 = fU.x * cx + fU.y * cy + fU.c, v0 = fV.x * cx + fV.y * cy + fV.c;
    const Interval* at = &fIntervals[0];
    int i = 0;
#if defined(__SSE2__)
    // Four pixels a step while they lie between the same two stops.
    const __m128 lanes = _mm_setr_ps(0, 1, 2, 3), ux = _mm_set1_ps(static_cast<float>(fU.x)),
                 vx = _mm_set1_ps(static_cast<float>(fV.x));
    const __m128 lo = _mm_set1_ps(-16384.0f), hi = _mm_set1_ps(16384.0f), half = _mm_set1_ps(0.5f);
    for (; i + 4 <= count; i += 4) {
      const __m128 u = _mm_add_ps(_mm_set1_ps(static_cast<float>(u0 + fU.x * i)), _mm_mul_ps(lanes, ux));
      __m128 t = u;
      if (fRadial) {
        const __m128 v = _mm_add_ps(_mm_set1_ps(static_cast<float>(v0 + fV.x * i)), _mm_mul_ps(lanes, vx));
        t = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)));
      }
      t = _mm_min_ps(hi, _mm_max_ps(lo, t));
      const __m128i pos = _mm_cvttps_epi32(_mm_mul_ps(t, _mm_set1_ps(65536.0f)));
      alignas(16) int32_t p[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(p), pos);
      if (p[0] < at->left || p[0] >= at->right) at = find(p[0]);
      bool same = true;
      for (int k = 1; k < 4; ++k) same &= p[k] >= at->left && p[k] < at->right;
      if (!same) {
        for (int k = 0; k < 4; ++k) {
          if (p[k] < at->left || p[k] >= at->right) at = find(p[k]);
          out[i + k] = pixel(*at, p[k]);
        }
        continue;
      }
      const __m128 sv = _mm_mul_ps(_mm_cvtepi32_ps(pos), _mm_set1_ps(1.0f / 65536.0f));
      const __m128 a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(at->as), sv), _mm_set1_ps(at->ab));
      auto channel = [&](float slope, float base) {
        return _mm_mul_ps(a, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(slope), sv), _mm_set1_ps(base)));
      };
      auto bytes = [&](__m128 c) { return _mm_cvttps_epi32(_mm_add_ps(c, half)); };
      const __m128i words =
          _mm_or_si128(_mm_or_si128(bytes(channel(at->bs, at->bb)), _mm_slli_epi32(bytes(channel(at->gs, at->gb)), 8)),
                       _mm_or_si128(_mm_slli_epi32(bytes(channel(at->rs, at->rb)), 16), _mm_slli_epi32(bytes(a), 24)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), words);
    }
#endif
    for (; i < count; ++i) {
      const double u = u0 + fU.x * i, v = v0 + fV.x * i;
      double t = fRadial ? std::sqrt(u * u + v * v) : u;
      t = std::min(16384.0, std::max(-16384.0, t));
      const auto pos = static_cast<int32_t>(static_cast<float>(t) * 65536.0f);
      if (pos < at->left || pos >= at->right) at = find(pos);
      out[i] = pixel(*at, pos);
    }
  }

 private:
  struct Affine {
    double x, y, c;
  };
  struct Interval {
    int64_t left, right;  // positions [left, right)
    float as, ab, rs, rb, gs, gb, bs, bb;
  };
  // The premultiplied BGRA word at a position between the interval's stops.
  static uint32_t pixel(const Interval& at, int64_t pos) {
    const float s = static_cast<float>(pos) / 65536.0f;
    const float a = at.as * s + at.ab;
    const float r = a * (at.rs * s + at.rb), g = a * (at.gs * s + at.gb), b = a * (at.bs * s + at.bb);
    auto byte = [](float c) { return static_cast<uint32_t>(static_cast<uint8_t>(c + 0.5f)); };
    return byte(b) | byte(g) << 8 | byte(r) << 16 | byte(a) << 24;
  }
  const Interval* find(int64_t pos) const {
    int i = 0;
    while (i + 1 < fCount && pos >= fIntervals[i].right) ++i;
    return &fIntervals[i];
  }
  bool fRadial = false;
  Affine fU{0, 0, 0}, fV{0, 0, 0};
  Interval fIntervals[kMaxStops + 1];
  int fCount = 0;
};

// The outline cairo strokes along one closed convex contour of straight
// lines with miter joins (each within the limit) under a pen that only
// turns, scales alike both ways and moves: the contour offset outwards and
// inwards by the half width, each side a contour of its own, the inner one
// run the other way. False for any other stroke (cairo strokes it).
bool StrokeConvexPolygon(const Geometry& g, skstub::ScanConverter* out) {
  if (g.join != CAIRO_LINE_JOIN_MITER || !(g.width > 0) || !std::isfinite(g.miter)) return false;
  const cairo_matrix_t& m = g.affine;
  // Columns of equal length at right angles.
  const double c0 = m.xx * m.xx + m.yx * m.yx, c1 = m.xy * m.xy + m.yy * m.yy, dot = m.xx * m.xy + m.yx * m.yy;
  if (!(c0 > 0) || std::fabs(c0 - c1) > 1e-9 * c0 || std::fabs(dot) > 1e-9 * c0) return false;
  const double half = 0.5 * g.width * std::sqrt(c0);
  if (!(half < 1e5)) return false;
  struct PolySink {
    double pts[64][2];
    int count = 0, moves = 0;
    bool ok = true, closed = false;
    void moveTo(double x, double y) {
      ok &= ++moves == 1;
      lineTo(x, y);
    }
    void lineTo(double x, double y) {
      if (closed || count >= 64) {
        ok = false;
        return;
      }
      if (count > 0 && pts[count - 1][0] == x && pts[count - 1][1] == y) return;
      pts[count][0] = x;
      pts[count][1] = y;
      ++count;
    }
    void curveTo(double, double, double, double, double, double) { ok = false; }
    void close() { closed = true; }
  };
  PolySink poly;
  AppendPathTo(poly, *g.path);
  int n = poly.count;
  if (!poly.ok || !poly.closed) return false;
  if (n > 1 && poly.pts[n - 1][0] == poly.pts[0][0] && poly.pts[n - 1][1] == poly.pts[0][1]) --n;
  if (n < 3) return false;
  // Unit directions of the edges, and the turn at each corner: all one way.
  double dir[64][2];
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double dx = poly.pts[j][0] - poly.pts[i][0], dy = poly.pts[j][1] - poly.pts[i][1];
    const double len = std::hypot(dx, dy);
    if (!(len > 0) || !std::isfinite(len)) return false;
    dir[i][0] = dx / len;
    dir[i][1] = dy / len;
  }
  int side = 0;
  for (int i = 0; i < n; ++i) {
    const double* a = dir[(i + n - 1) % n];
    const double* b = dir[i];
    const double cross = a[0] * b[1] - a[1] * b[0];
    const int s = cross > 1e-9 ? 1 : cross < -1e-9 ? -1 : 0;
    if (s == 0 || (side != 0 && s != side)) return false;
    side = s;
    // cairo mitres while 1 / sin(half the corner's angle) is within the
    // limit; near the limit it is left to cairo.
    const double limit = std::max(1.0, static_cast<double>(g.miter));
    const double turnCos = a[0] * b[0] + a[1] * b[1];
    const double test = limit * limit * (1 + turnCos);
    if (!(test > 2 * (1 + 1e-9))) return false;
  }
  // The sides from the faces cairo's stroker lays out: each edge offset by
  // the pen's half width both ways (the offset rounded to the grid on its
  // own). The outer side runs through the points where the faces' outer
  // edges meet (the miters); the inner side through the points where their
  // inner edges meet. cairo's inner side runs on through each face's end to
  // the corner and back, crossing itself, which covers no more but has it
  // sample the rows of those points: they are sampled here too.
  skstub::FixedPoint outer[64], inner[64], faces[64][2];
  // Where the lines through p0, p1 and q0, q1 meet (false when parallel).
  auto meet = [](const double* p0, const double* p1, const double* q0, const double* q1, double* x, double* y) {
    const double ax = p1[0] - p0[0], ay = p1[1] - p0[1], bx = q1[0] - q0[0], by = q1[1] - q0[1];
    const double den = ax * by - ay * bx;
    if (!(den != 0)) return false;
    const double t = ((q0[0] - p0[0]) * by - (q0[1] - p0[1]) * bx) / den;
    *x = p0[0] + t * ax;
    *y = p0[1] + t * ay;
    return std::isfinite(*x) && std::isfinite(*y);
  };
  const double in = side > 0 ? 1 : -1;  // turning left the inside lies left
  // Each edge's faces on the grid: [i][0] the inner side's start and end
  // offsets, as points of the edge from corner i to corner i + 1.
  double innerFace[64][2][2], outerFace[64][2][2];
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const skstub::FixedPoint offset{skstub::ToFixed(-dir[i][1] * in * half), skstub::ToFixed(dir[i][0] * in * half)};
    const skstub::FixedPoint a{skstub::ToFixed(poly.pts[i][0]), skstub::ToFixed(poly.pts[i][1])};
    const skstub::FixedPoint b{skstub::ToFixed(poly.pts[j][0]), skstub::ToFixed(poly.pts[j][1])};
    faces[i][0] = {a.x + offset.x, a.y + offset.y};
    faces[i][1] = {b.x + offset.x, b.y + offset.y};
    innerFace[i][0][0] = (a.x + offset.x) / 256.0;
    innerFace[i][0][1] = (a.y + offset.y) / 256.0;
    innerFace[i][1][0] = (b.x + offset.x) / 256.0;
    innerFace[i][1][1] = (b.y + offset.y) / 256.0;
    outerFace[i][0][0] = (a.x - offset.x) / 256.0;
    outerFace[i][0][1] = (a.y - offset.y) / 256.0;
    outerFace[i][1][0] = (b.x - offset.x) / 256.0;
    outerFace[i][1][1] = (b.y - offset.y) / 256.0;
  }
  for (int i = 0; i < n; ++i) {
    const int h = (i + n - 1) % n;
    double x, y;
    if (!meet(outerFace[h][0], outerFace[h][1], outerFace[i][0], outerFace[i][1], &x, &y)) return false;
    outer[i] = {skstub::ToFixed(x), skstub::ToFixed(y)};
    if (!meet(innerFace[h][0], innerFace[h][1], innerFace[i][0], innerFace[i][1], &x, &y)) return false;
    inner[i] = {skstub::ToFixed(x), skstub::ToFixed(y)};
  }
  // The inner side keeps every edge's direction while the pen is narrower
  // than the shape.
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % n;
    const double ex = static_cast<double>(inner[j].x) - inner[i].x, ey = static_cast<double>(inner[j].y) - inner[i].y;
    if (!(ex * dir[i][0] + ey * dir[i][1] > 256.0)) return false;
  }
  out->moveTo(outer[0]);
  for (int i = 1; i < n; ++i) out->lineTo(outer[i]);
  out->close();
  out->moveTo(inner[0]);
  for (int i = n - 1; i > 0; --i) out->lineTo(inner[i]);
  out->close();
  for (int i = 0; i < n; ++i) {
    const int h = (i + n - 1) % n;
    out->sampleRow(faces[h][1].y >> 8);
    out->sampleRow(skstub::ToFixed(poly.pts[i][1]) >> 8);
    out->sampleRow(faces[i][0].y >> 8);
  }
  out->nestInFirst();
  return true;
}

// Strokes a closed convex polygon with a linear or radial gradient
// source-over under clips that leave `clipBox` (whole pixels) with the
// device's own scan converter and gradient: true when it drew the stroke (or
// found it shows nowhere), false when cairo has to.
bool ScanGradientStroke(skstub::RasterBacking* backing, const SkIRect& clipBox, const Geometry& g, SkBlendMode mode) {
  if (!g.stroke || g.gradient == nullptr || g.path == nullptr || mode != SkBlendMode::kSrcOver || g.inverse ||
      !g.antiAlias) {
    return false;
  }
  cairo_surface_t* surface = backing->surface;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(surface, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  const SkIRect surfaceBounds =
      SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  SkIRect box = clipBox;
  if (!box.intersect(surfaceBounds)) return true;
  GradientShade shade;
  // Worked out in the layout of the pixels painted.
  if (!shade.set(*g.gradient, g.affine, PaintsSwapped(backing))) return false;
  thread_local skstub::ScanConverter scan;  // buffers kept between draws
  scan.reset();
  if (!StrokeConvexPolygon(g, &scan)) return false;
  const SkIRect shape = scan.bounds();
  if (shape.isEmpty()) return true;
  // cairo cuts shapes that cross the surface's sides with edges of its own.
  if (shape.fLeft < surfaceBounds.fLeft || shape.fTop < surfaceBounds.fTop || shape.fRight - 1 > surfaceBounds.fRight ||
      shape.fBottom - 1 > surfaceBounds.fBottom) {
    return false;
  }
  SkIRect area = shape;
  if (!area.intersect(box)) return true;
  thread_local std::vector<uint8_t> mask;  // kept between draws
  thread_local std::vector<uint32_t> source;
  // A stroke drawn again (a frame's shapes drawn anew each frame) is read
  // from its kept coverage.
  size_t stride = 0;
  const uint8_t* coverage = scan.coverage(false, area, &mask, &stride);
  if (source.size() < static_cast<size_t>(area.width())) source.resize(static_cast<size_t>(area.width()));
  OwnPixels px(backing, area);
  for (int y = area.fTop; y < area.fBottom; ++y) {
    const uint8_t* row = coverage + static_cast<size_t>(y - area.fTop) * stride;
    // Only the covered runs of the row are worked out.
    const int width = area.width();
    for (int first = 0; first < width;) {
      uint64_t word;
      while (first + 8 <= width && (std::memcpy(&word, row + first, 8), word == 0)) first += 8;
      while (first < width && row[first] == 0) ++first;
      if (first == width) break;
      int last = first + 1;
      while (last < width && row[last] != 0) ++last;
      shade.row(area.fLeft + first, y, last - first, source.data());
      skstub::PaintShaded(source.data(), row + first, last - first, px.at(area.fLeft + first, y));
      first = last;
    }
  }
  return true;
}

// Fills a path with a gradient source-over under clips that leave `clipBox`
// (whole pixels) with the device's own scan converter, through the kept
// gradient pixels cairo works out over the path's box (see GradientPixels):
// true when it drew the fill (or found it shows nowhere), false when cairo
// has to.
bool ScanGradientFill(skstub::RasterBacking* backing, const SkIRect& clipBox, const Geometry& g, SkBlendMode mode) {
  if (g.stroke || g.gradient == nullptr || g.path == nullptr || mode != SkBlendMode::kSrcOver || g.inverse ||
      !g.antiAlias || g.fillRule != CAIRO_FILL_RULE_WINDING) {
    return false;
  }
  cairo_surface_t* surface = backing->surface;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(surface, &ox, &oy);
  if (ox != 0 || oy != 0) return false;
  const SkIRect surfaceBounds =
      SkIRect::MakeWH(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  SkIRect box = clipBox;
  if (!box.intersect(surfaceBounds)) return true;
  thread_local skstub::ScanConverter scan;  // buffers kept between draws
  scan.reset();
  // The points' span on the grid, as cairo takes the path's extents.
  struct BoundsSink {
    ScanSink scan;
    int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
    void note(double x, double y) {
      const int64_t fx = skstub::ToFixed(x), fy = skstub::ToFixed(y);
      x0 = std::min(x0, fx);
      x1 = std::max(x1, fx);
      y0 = std::min(y0, fy);
      y1 = std::max(y1, fy);
    }
    void moveTo(double x, double y) {
      note(x, y);
      scan.moveTo(x, y);
    }
    void lineTo(double x, double y) {
      note(x, y);
      scan.lineTo(x, y);
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
      note(x1, y1);
      note(x2, y2);
      note(x3, y3);
      scan.curveTo(x1, y1, x2, y2, x3, y3);
    }
    void close() { scan.close(); }
  };
  BoundsSink sink{ScanSink{&scan}};
  AppendPathTo(sink, *g.path);
  if (!sink.scan.curves && !sink.scan.slanted) return false;  // boxes for cairo
  scan.close();
  const SkIRect shape = scan.bounds();
  if (shape.isEmpty()) return true;
  if (shape.fLeft < surfaceBounds.fLeft || shape.fTop < surfaceBounds.fTop || shape.fRight - 1 > surfaceBounds.fRight ||
      shape.fBottom - 1 > surfaceBounds.fBottom) {
    return false;
  }
  auto floorPixel = [](int64_t v) { return static_cast<int32_t>(v >= 0 ? v / 256 : -((-v + 255) / 256)); };
  auto ceilPixel = [](int64_t v) { return static_cast<int32_t>(v >= 0 ? (v + 255) / 256 : -((-v) / 256)); };
  SkIRect filled = SkIRect::MakeLTRB(floorPixel(sink.x0), floorPixel(sink.y0), ceilPixel(sink.x1), ceilPixel(sink.y1));
  if (!filled.intersect(surfaceBounds)) return true;
  if (static_cast<int64_t>(filled.width()) * filled.height() > GradientPixels::kMaxArea) return false;
  bool nothing = false;
  // Kept in the layout of the pixels painted.
  cairo_surface_t* kept = KeptGradients().get(*g.gradient, g.affine, filled, &nothing, PaintsSwapped(backing));
  if (kept == nullptr) return nothing;
  SkIRect area = shape;
  if (!area.intersect(filled) || !area.intersect(box)) return true;
  thread_local std::vector<uint8_t> mask;  // kept between draws
  size_t stride = 0;
  const uint8_t* coverage = scan.coverage(false, area, &mask, &stride);
  OwnPixels px(backing, area);
  const auto* source = cairo_image_surface_get_data(kept);
  const int sourceStride = cairo_image_surface_get_stride(kept);
  for (int y = area.fTop; y < area.fBottom; ++y) {
    const uint8_t* row = coverage + static_cast<size_t>(y - area.fTop) * stride;
    const auto* from =
        reinterpret_cast<const uint32_t*>(source + static_cast<ptrdiff_t>(y - filled.fTop) * sourceStride) +
        (area.fLeft - filled.fLeft);
    skstub::PaintShaded(from, row, area.width(), px.at(area.fLeft, y));
  }
  return true;
}

// Whether a stroke of `g` certainly leaves every pixel of `box` as it is:
// no piece of the outline cairo strokes comes within the pen's reach (and a
// margin for anti-aliasing) of the box, nor does any miter join.
bool StrokeMissesBox(const Geometry& g, const SkIRect& box) {
  if (g.path == nullptr || !ScaleWithinLimits(g.affine, g.width) || !std::isfinite(g.miter)) return false;
  const cairo_matrix_t& m = g.affine;
  // The pen's half width in device pixels, at most.
  const double scale = std::sqrt(m.xx * m.xx + m.xy * m.xy + m.yx * m.yx + m.yy * m.yy);
  const double half = g.width == 0 ? 0.5 : 0.5 * g.width * scale;
  const double capFactor = g.cap == CAIRO_LINE_CAP_SQUARE ? M_SQRT2 : 1.0;
  const double miterLimit = std::max(1.0f, g.miter);
  struct HullSink {
    SkRect box;
    double reach, half, miterLimit;
    bool miter;
    bool touches = false;
    double x = 0, y = 0;
    // The direction the last piece ended in; none before the first.
    double tx = 0, ty = 0;
    bool hasTangent = false;
    bool near(std::initializer_list<double> xs, std::initializer_list<double> ys, double r) const {
      const double x0 = std::min(xs) - r, x1 = std::max(xs) + r, y0 = std::min(ys) - r, y1 = std::max(ys) + r;
      return !(x0 > box.fRight || x1 < box.fLeft || y0 > box.fBottom || y1 < box.fTop);
    }
    void hull(std::initializer_list<double> xs, std::initializer_list<double> ys, double r) {
      if (near(xs, ys, r)) touches = true;
    }
    // A cubic's hull, halved while near the box (a curve's bounding box can
    // hold much that the curve does not reach).
    void cubicHull(const double* p, int depth) {
      if (touches || !near({p[0], p[2], p[4], p[6]}, {p[1], p[3], p[5], p[7]}, reach)) return;
      if (depth == 0) {
        touches = true;
        return;
      }
      double a[8], b[8];
      for (int i = 0; i < 2; ++i) {
        const double ab = (p[i] + p[2 + i]) / 2, bc = (p[2 + i] + p[4 + i]) / 2, cd = (p[4 + i] + p[6 + i]) / 2;
        const double abc = (ab + bc) / 2, bcd = (bc + cd) / 2, mid = (abc + bcd) / 2;
        a[i] = p[i];
        a[2 + i] = ab;
        a[4 + i] = abc;
        a[6 + i] = mid;
        b[i] = mid;
        b[2 + i] = bcd;
        b[4 + i] = cd;
        b[6 + i] = p[6 + i];
      }
      cubicHull(a, depth - 1);
      cubicHull(b, depth - 1);
    }
    // A join at the current point into direction (dx, dy): a miter reaches
    // half / sin(angle / 2) from it, up to the limit.
    void join(double dx, double dy) {
      if (dx == 0 && dy == 0) return;
      if (miter && hasTangent) {
        const double a = std::hypot(tx, ty), b = std::hypot(dx, dy);
        const double cosTurn = (tx * dx + ty * dy) / (a * b);
        const double sinHalf = std::sqrt(std::max(0.0, (1 + cosTurn) / 2));
        double r = sinHalf > 0 ? half / sinHalf : half * miterLimit;
        if (!(r <= half * miterLimit)) r = half;  // beyond the limit: a bevel
        hull({x}, {y}, r + 2);
      }
      tx = dx;
      ty = dy;
      hasTangent = true;
    }
    void moveTo(double px, double py) {
      x = px;
      y = py;
      hasTangent = false;
      hull({x}, {y}, reach);
    }
    void lineTo(double px, double py) {
      join(px - x, py - y);
      hull({x, px}, {y, py}, reach);
      x = px;
      y = py;
    }
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
      join(x1 != x || y1 != y ? x1 - x : x2 - x, x1 != x || y1 != y ? y1 - y : y2 - y);
      const double p[8] = {x, y, x1, y1, x2, y2, x3, y3};
      cubicHull(p, 8);
      x = x3;
      y = y3;
      if (x3 != x2 || y3 != y2) {
        tx = x3 - x2;
        ty = y3 - y2;
      } else {
        tx = x3 - x1;
        ty = y3 - y1;
      }
    }
    void close() {
      // The closing join could turn anywhere: counted at the miter limit.
      if (miter) hull({x}, {y}, half * miterLimit + 2);
    }
  };
  HullSink sink{SkRect::Make(box), half * capFactor + 2, half, miterLimit, g.join == CAIRO_LINE_JOIN_MITER};
  AppendPathTo(sink, *g.path);
  return !sink.touches;
}

// Draws the geometry filled with `source` under the clips with the blend
// mode.
void Composite(skstub::RasterBacking* backing, const SkIRect& deviceBounds, const Geometry& g, CairoStep source,
               SkBlendMode mode, const Clips& clips, const SkIRect& clipBounds) {
  SkIRect pixelBox = SkIRect::MakeEmpty();
  const bool pixelClips = PixelRectClips(clips, deviceBounds, &pixelBox);
  if (pixelClips) {
    // A stroke nowhere near the pixels the clips leave changes none.
    if (g.stroke && mode == SkBlendMode::kSrcOver && !g.inverse &&
        (pixelBox.isEmpty() || StrokeMissesBox(g, pixelBox))) {
      return;
    }
    if (ScanShape(backing, pixelBox, g, mode)) return;
    if (ScanGradientStroke(backing, pixelBox, g, mode)) return;
    if (ScanGradientFill(backing, pixelBox, g, mode)) return;
  }
  SkIRect drawable = skstub::DrawableArea(clips, deviceBounds);
  if (mode == SkBlendMode::kSrcOver && !g.inverse && g.path != nullptr) {
    // Source-over changes no pixel the shape does not reach: only those are
    // touched (and, over pixels in another layout, converted and back).
    SkRect b = g.path->getBounds();
    double pad = 2;
    if (g.stroke) {
      const cairo_matrix_t& m = g.affine;
      double scale = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
      pad += g.width / 2.0 * std::max(static_cast<double>(g.miter), 1.5) * scale;
    }
    if (!std::isfinite(pad) || !std::isfinite(b.fLeft) || !std::isfinite(b.fRight) || !std::isfinite(b.fTop) ||
        !std::isfinite(b.fBottom)) {
      pad = -1;
    }
    if (pad >= 0 && pad < 1e6) {
      auto lo = [](double v) { return static_cast<int32_t>(std::max(-1e9, std::floor(v))); };
      auto hi = [](double v) { return static_cast<int32_t>(std::min(1e9, std::ceil(v))); };
      SkIRect reach = SkIRect::MakeLTRB(lo(b.fLeft - pad), lo(b.fTop - pad), hi(b.fRight + pad), hi(b.fBottom + pad));
      if (!drawable.intersect(reach)) return;
    }
  }
  if (mode == SkBlendMode::kSrcOver && !g.inverse) {
    // One colour over pixels the device paints in the other layout than
    // cairo's: cairo draws straight onto them, the colour's red and blue
    // swapped.
    cairo_surface_t* target = g.swappable ? backing->beginSwapped(drawable) : nullptr;
    const bool swapped = target != nullptr;
    if (!swapped) target = backing->begin(drawable);
    const double swappedRgba[4] = {g.rgba[2], g.rgba[1], g.rgba[0], g.rgba[3]};
    const double* rgba = swapped ? swappedRgba : g.rgba;
    const CairoStep paint = swapped ? g.swappedSource : source;
    cairo_t* cr = cairo_create(target);
    // Under rectangle clips on whole pixels cairo is given the rows they
    // leave only, and the pixels beside the clips in those rows are put back
    // after the draw: cairo cuts a shape at a clip's left and right edges
    // with edges of its own, which moves the coverage of pixels near them by
    // a few levels, while cut at the top and bottom it covers each pixel as
    // unclipped. So a redraw of part of a frame paints there what the draw
    // of the whole frame paints.
    const SkIRect& box = pixelBox;
    const bool rows = pixelClips && (box.fLeft > deviceBounds.fLeft || box.fRight < deviceBounds.fRight);
    if (rows) {
      cairo_rectangle(cr, deviceBounds.fLeft, box.fTop, deviceBounds.width(), box.height());
      cairo_clip(cr);
    } else {
      ApplyClips(cr, clips, deviceBounds);
    }
    cairo_set_antialias(cr, g.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    std::optional<KeptSides> kept;
    if (!g.stroke) {
      g.emit(cr);
      // A shape wholly outside what the clips allow draws nothing.
      if (FillMayShow(cr, drawable)) {
        cairo_set_fill_rule(cr, g.fillRule);
        if (g.gradient != nullptr && ClipsCoverWholePixels(clips, deviceBounds)) {
          // A gradient is filled straight through the shape (the same pixels
          // under clips without partly covered pixels): painted under the
          // shape as a clip it is worked out over the clip's whole box.
          if (rows) kept.emplace(target, cr, box);
          FillGradient(cr, g, swapped);
        } else {
          cairo_clip(cr);
          if (rows) kept.emplace(target, cr, box);
          paint(cr);
        }
      }
    } else if (const bool wholePixels = ClipsCoverWholePixels(clips, deviceBounds),
               straight = g.solid && g.gradient == nullptr && wholePixels;
               !ClipToStroke(cr, g, drawable, !straight)) {
      // Shows nowhere. A stroke drawn straight onto the target needs no
      // clip around it: pixels it does not reach are left as they are (and
      // cairo, clipped, covers the same pixels as unclipped, at more cost).
    } else if (g.gradient != nullptr && wholePixels) {
      // A gradient under clips without partly covered pixels is painted
      // straight onto the target through the stroke's coverage, not into a
      // group first.
      if (rows) kept.emplace(target, cr, box);
      StrokeGradient(cr, g, swapped);
    } else if (straight) {
      // One colour under clips without partly covered pixels: stroked
      // straight onto the target, as masking the colour with the stroke's
      // clipped coverage would paint it (up to rounding).
      if (rows) kept.emplace(target, cr, box);
      StrokeCoverage(cr, g, rgba);
    } else {
      if (rows) kept.emplace(target, cr, box);
      // The groups need only cover the stroke: clipped to whole pixels
      // around it, they leave every pixel as it was without the clip.
      cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
      StrokeCoverage(cr, g);
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_push_group(cr);
      paint(cr);
      cairo_pop_group_to_source(cr);
      cairo_mask(cr, mask);
      cairo_pattern_destroy(mask);
    }
    cairo_destroy(cr);
    kept.reset();
    if (swapped) {
      backing->endSwapped();
    } else {
      backing->end();
    }
    return;
  }

  SkIRect box = clipBounds;
  if (!box.intersect(deviceBounds)) return;
  int w = box.width(), h = box.height();
  auto make = [&](cairo_format_t format) {
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    cairo_surface_set_device_offset(s, -box.fLeft, -box.fTop);
    return s;
  };
  cairo_surface_t* coverage = make(CAIRO_FORMAT_A8);
  cairo_t* cr = cairo_create(coverage);
  cairo_set_antialias(cr, g.antiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  if (g.stroke) {
    StrokeCoverage(cr, g);
  } else {
    g.emit(cr);
    cairo_set_fill_rule(cr, g.fillRule);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_t* clip = make(CAIRO_FORMAT_A8);
  cr = cairo_create(clip);
  ApplyClips(cr, clips, deviceBounds);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_t* src = make(CAIRO_FORMAT_ARGB32);
  cr = cairo_create(src);
  source(cr);
  cairo_destroy(cr);
  cairo_surface_flush(coverage);
  cairo_surface_flush(clip);
  cairo_surface_flush(src);

  // Over pixels the device paints itself, in their own layout.
  skstub::RasterBacking::Pixels own;
  cairo_surface_t* target = nullptr;
  SkPixmap dst;
  if (backing->beginPixels(drawable, &own)) {
    dst =
        SkPixmap(SkImageInfo::Make(cairo_image_surface_get_width(backing->surface),
                                   cairo_image_surface_get_height(backing->surface),
                                   own.swapped ? kRGBA_8888_SkColorType : kBGRA_8888_SkColorType, kPremul_SkAlphaType),
                 own.addr, own.rowBytes);
  } else {
    target = backing->begin(drawable);
    cairo_surface_flush(target);
    dst = skstub::CairoPixmap(target);
  }
  SkPixmap cov = skstub::CairoPixmap(coverage), clp = skstub::CairoPixmap(clip), srp = skstub::CairoPixmap(src);
  int dbpp = dst.info().bytesPerPixel();
  for (int y = 0; y < h; ++y) {
    const auto* cv = static_cast<const uint8_t*>(cov.addr(0, y));
    const auto* cl = static_cast<const uint8_t*>(clp.addr(0, y));
    const auto* sp = static_cast<const uint8_t*>(srp.addr(0, y));
    auto* dp = static_cast<uint8_t*>(const_cast<void*>(dst.addr(box.fLeft, box.fTop + y)));
    for (int x = 0; x < w; ++x) {
      float c = (g.inverse ? 255 - cv[x] : cv[x]) / 255.0f * (cl[x] / 255.0f);
      if (c <= 0) continue;
      PremulColor s = skstub::LoadPixel(kBGRA_8888_SkColorType, kPremul_SkAlphaType, sp + 4 * x);
      PremulColor d = skstub::LoadPixel(dst.colorType(), kPremul_SkAlphaType, dp + dbpp * x);
      PremulColor r = Blend(mode, s, d);
      PremulColor out{d.r + (r.r - d.r) * c, d.g + (r.g - d.g) * c, d.b + (r.b - d.b) * c, d.a + (r.a - d.a) * c};
      skstub::StorePixel(dst.colorType(), kPremul_SkAlphaType, dp + dbpp * x, out);
    }
  }
  if (target == nullptr) {
    backing->endPixels();
  } else {
    cairo_surface_mark_dirty(target);
    backing->end();
  }
  cairo_surface_destroy(coverage);
  cairo_surface_destroy(clip);
  cairo_surface_destroy(src);
}

// What PaintSource paints for a paint without a shader, noted in `g`.
void NoteSolid(const SkPaint& paint, Geometry* g) {
  if (paint.getShader() != nullptr) return;
  SkColor4f c = paint.getColor4f();
  g->solid = true;
  g->rgba[0] = Clamp01(c.fR);
  g->rgba[1] = Clamp01(c.fG);
  g->rgba[2] = Clamp01(c.fB);
  g->rgba[3] = Clamp01(c.fA);
}

void DrawShape(skstub::RasterBacking* backing, const SkIRect& deviceBounds, CairoStep emit, bool inverse,
               cairo_fill_rule_t fillRule, const SkPaint& paint, const cairo_matrix_t& affine, bool fill, bool stroke,
               const Clips& clips, const SkIRect& clipBounds, const SkPath* devicePath = nullptr) {
  auto source = [&](cairo_t* cr) {
    cairo_save(cr);
    cairo_set_matrix(cr, &affine);
    PaintSource(cr, paint);
    cairo_restore(cr);
  };
  auto swappedSource = [&](cairo_t* cr) {
    cairo_save(cr);
    cairo_set_matrix(cr, &affine);
    PaintSource(cr, paint, true);
    cairo_restore(cr);
  };
  SkBlendMode mode = paint.getBlendMode_or(SkBlendMode::kSrcOver);
  const SkShader* shader = paint.getShader();
  // Alpha-only images shade with the paint's colour.
  const bool swappable = shader == nullptr || SwapsColors(*shader) ||
                         (shader->kind() == SkShader::Kind::kImage && shader->image()->isAlphaOnly());
  const SkPaint* gradient = shader != nullptr && (shader->kind() == SkShader::Kind::kLinearGradient ||
                                                  shader->kind() == SkShader::Kind::kRadialGradient ||
                                                  shader->kind() == SkShader::Kind::kTwoPointConical)
                                ? &paint
                                : nullptr;
  if (fill) {
    Geometry g = ShapeGeometry(paint, affine, false);
    g.emit = emit;
    g.inverse = inverse;
    g.fillRule = fillRule;
    g.path = devicePath;
    NoteSolid(paint, &g);
    g.gradient = gradient;
    g.swappable = swappable;
    g.swappedSource = swappedSource;
    Composite(backing, deviceBounds, g, source, mode, clips, clipBounds);
  }
  if (stroke) {
    Geometry g = ShapeGeometry(paint, affine, true);
    g.emit = emit;
    g.path = devicePath;
    NoteSolid(paint, &g);
    g.gradient = gradient;
    g.swappable = swappable;
    g.swappedSource = swappedSource;
    Composite(backing, deviceBounds, g, source, mode, clips, clipBounds);
  }
}

// Draws the `src` part of a cairo surface into `dst` (local coordinates).
void DrawSurfaceRect(skstub::RasterBacking* backing, const SkIRect& deviceBounds, cairo_surface_t* image,
                     bool alphaOnly, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint& paint, bool strict, const SkM44& ctm, const Clips& clips,
                     const SkIRect& clipBounds) {
  cairo_matrix_t affine;
  if (!Affine(ctm, &affine) || src.isEmpty() || dst.isEmpty() || !src.isFinite() || !dst.isFinite()) return;
  thread_local SkPath devRect;  // storage kept between draws
  devRect.reset();
  devRect.setFillType(SkPathFillType::kWinding);
  devRect.addRect(dst);
  devRect.transform(ctm.asM33());
  if (!WithinLimits(devRect)) return;
  // A strict draw samples only the image's pixels under the source
  // rectangle: none there, nothing drawn.
  SkIRect area = src.roundOut();
  if (strict &&
      !area.intersect(SkIRect::MakeWH(cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)))) {
    return;
  }
  Geometry g;
  auto emitRect = [&](cairo_t* cr) { AppendPath(cr, devRect); };
  g.emit = emitRect;
  g.antiAlias = paint.isAntiAlias();
  // The image's pixels the draw samples, with red and blue swapped, for
  // pixels in that layout: copied once for the draw when first painted.
  // Alpha-only images need none (the paint's colour is swapped).
  const SkIRect sampled =
      strict ? area : SkIRect::MakeWH(cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
  cairo_surface_t* swappedImage = nullptr;
  auto paintFrom = [&](cairo_t* cr, bool swapped) {
    cairo_save(cr);
    cairo_set_matrix(cr, &affine);
    cairo_surface_t* from = image;
    double ox = 0, oy = 0;
    if (swapped && !alphaOnly) {
      if (swappedImage == nullptr) {
        swappedImage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sampled.width(), sampled.height());
        cairo_surface_flush(image);
        cairo_surface_flush(swappedImage);
        const unsigned char* in = cairo_image_surface_get_data(image);
        unsigned char* out = cairo_image_surface_get_data(swappedImage);
        const size_t inStride = static_cast<size_t>(cairo_image_surface_get_stride(image));
        const size_t outStride = static_cast<size_t>(cairo_image_surface_get_stride(swappedImage));
        for (int y = 0; in != nullptr && out != nullptr && y < sampled.height(); ++y) {
          const auto* a =
              reinterpret_cast<const uint32_t*>(in + static_cast<size_t>(sampled.fTop + y) * inStride) + sampled.fLeft;
          auto* b = reinterpret_cast<uint32_t*>(out + static_cast<size_t>(y) * outStride);
          for (int x = 0; x < sampled.width(); ++x) b[x] = SwapRedBlue(a[x]);
        }
        cairo_surface_mark_dirty(swappedImage);
      }
      from = cairo_surface_reference(swappedImage);
      ox = sampled.fLeft;
      oy = sampled.fTop;
    } else if (strict) {
      from = cairo_surface_create_for_rectangle(image, area.fLeft, area.fTop, area.width(), area.height());
      ox = area.fLeft;
      oy = area.fTop;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(from);
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, src.fLeft - ox, src.fTop - oy);
    cairo_matrix_scale(&m, src.width() / dst.width(), src.height() / dst.height());
    cairo_matrix_translate(&m, -dst.fLeft, -dst.fTop);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, Filter(sampling));
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    if (alphaOnly) {
      cairo_push_group(cr);
      PaintSource(cr, paint, swapped);
      cairo_pop_group_to_source(cr);
      cairo_mask(cr, pattern);
    } else {
      cairo_set_source(cr, pattern);
      cairo_paint_with_alpha(cr, Clamp01(paint.getAlphaf()));
    }
    cairo_pattern_destroy(pattern);
    if (from != image) cairo_surface_destroy(from);
    cairo_restore(cr);
  };
  auto source = [&](cairo_t* cr) { paintFrom(cr, false); };
  auto swappedSource = [&](cairo_t* cr) { paintFrom(cr, true); };
  // A copy no larger than the device pixels the image covers (or small)
  // costs less than bringing those to cairo's layout and back.
  const SkRect covers = devRect.getBounds();
  const double copied = static_cast<double>(sampled.width()) * sampled.height();
  g.swappable = alphaOnly ? paint.getShader() == nullptr || SwapsColors(*paint.getShader())
                          : cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 &&
                                (copied <= 4096 || copied <= static_cast<double>(covers.width()) * covers.height());
  g.swappedSource = swappedSource;
  Composite(backing, deviceBounds, g, source, paint.getBlendMode_or(SkBlendMode::kSrcOver), clips, clipBounds);
  if (swappedImage != nullptr) cairo_surface_destroy(swappedImage);
}

}  // namespace

namespace {

// The pixel rectangle the clips leave when each is a rectangle on whole
// pixels under a matrix that only scales and moves; false for any other clip
// (or one that leaves nothing).
bool WholePixelClip(const Clips& clips, const SkIRect& bounds, SkIRect* out) {
  SkIRect area = bounds;
  for (const ClipEntry& c : clips) {
    if (c.op != SkClipOp::kIntersect) return false;
    const SkMatrix m = c.ctm.asM33();
    cairo_matrix_t affine;
    if (!Affine(c.ctm, &affine) || m[SkMatrix::kMSkewX] != 0 || m[SkMatrix::kMSkewY] != 0 ||
        m[SkMatrix::kMPersp0] != 0 || m[SkMatrix::kMPersp1] != 0 || m[SkMatrix::kMPersp2] != 1) {
      return false;
    }
    const SkRect r = m.mapRect(c.rect);
    if (!r.isFinite()) return false;
    const SkIRect whole = r.round();
    if (SkRect::Make(whole) != r || !area.intersect(whole)) return false;
  }
  *out = area;
  return true;
}

// The premultiplied pixel cairo's source operator leaves for `color`, painted
// once into one pixel and kept for the next clear of that colour.
uint32_t ClearPixel(const SkColor4f& color) {
  const double r = Clamp01(color.fR), g = Clamp01(color.fG), b = Clamp01(color.fB), a = Clamp01(color.fA);
  if (a == 0) return 0;
  thread_local double last[4] = {-1, -1, -1, -1};
  thread_local uint32_t pixel = 0;
  if (last[0] != r || last[1] != g || last[2] != b || last[3] != a) {
    uint32_t word = 0;
    cairo_surface_t* one =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&word), CAIRO_FORMAT_ARGB32, 1, 1, 4);
    cairo_t* cr = cairo_create(one);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(one);
    cairo_surface_destroy(one);
    pixel = word;
    last[0] = r, last[1] = g, last[2] = b, last[3] = a;
  }
  return pixel;
}

}  // namespace

void SkRasterDevice::clear(const SkColor4f& color, const Clips& clips) {
  SkIRect rect;
  if (WholePixelClip(clips, bounds(), &rect) &&
      cairo_image_surface_get_format(fBacking->surface) == CAIRO_FORMAT_ARGB32) {
    // Whole pixels replaced by one value: written straight, as cairo would.
    const uint32_t pixel = ClearPixel(color);
    // A clear of the whole surface to the value of the last one writes only
    // what was changed since.
    const bool whole = rect == bounds();
    if (whole && !rect.intersect(fBacking->areaToClear(pixel))) rect.setEmpty();
    {
      OwnPixels px(fBacking, rect);
      const uint32_t value = px.swapped() ? SwapRedBlue(pixel) : pixel;
      for (int y = rect.fTop; y < rect.fBottom; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(px.at(rect.fLeft, y));
        if (value == 0) {
          std::memset(row, 0, static_cast<size_t>(rect.width()) * 4);
        } else {
          std::fill_n(row, rect.width(), value);
        }
      }
    }
    if (whole) fBacking->clearedTo(pixel);
    return;
  }
  // Over pixels in the other layout than cairo's, straight onto them with
  // red and blue swapped.
  const SkIRect area = skstub::DrawableArea(clips, bounds());
  cairo_surface_t* target = fBacking->beginSwapped(area);
  const bool swapped = target != nullptr;
  if (!swapped) target = fBacking->begin(area);
  cairo_t* cr = cairo_create(target);
  ApplyClips(cr, clips, bounds());
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  const float red = swapped ? color.fB : color.fR, blue = swapped ? color.fR : color.fB;
  cairo_set_source_rgba(cr, Clamp01(red), Clamp01(color.fG), Clamp01(blue), Clamp01(color.fA));
  cairo_paint(cr);
  cairo_destroy(cr);
  if (swapped) {
    fBacking->endSwapped();
  } else {
    fBacking->end();
  }
}

void SkRasterDevice::drawPaint(const SkPaint& paint, const SkM44& ctm, const Clips& clips, const SkIRect& clipBounds) {
  cairo_matrix_t affine;
  if (!Affine(ctm, &affine)) return;
  SkIRect b = bounds();
  auto emit = [&](cairo_t* cr) { cairo_rectangle(cr, b.fLeft, b.fTop, b.width(), b.height()); };
  SkPaint fill = paint;
  fill.setStyle(SkPaint::kFill_Style);
  DrawShape(fBacking, b, emit, false, CAIRO_FILL_RULE_WINDING, fill, affine, true, false, clips, clipBounds);
}

void SkRasterDevice::drawPath(const SkPath& path, const SkPaint& paint, const SkM44& ctm, const Clips& clips,
                              const SkIRect& clipBounds) {
  cairo_matrix_t affine;
  if (!Affine(ctm, &affine) || paint.nothingToDraw()) return;
  // The path in device space, in storage kept between draws.
  thread_local SkPath device;
  path.transform(ctm.asM33(), &device);
  if (!WithinLimits(device)) return;
  auto emit = [&](cairo_t* cr) { AppendPath(cr, device); };
  bool fill = paint.getStyle() != SkPaint::kStroke_Style;
  bool stroke = paint.getStyle() != SkPaint::kFill_Style;
  cairo_fill_rule_t rule =
      SkPathFillType_IsEvenOdd(path.getFillType()) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  DrawShape(fBacking, bounds(), emit, path.isInverseFillType(), rule, paint, affine, fill, stroke, clips, clipBounds,
            &device);
}

void SkRasterDevice::drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                                   const SkSamplingOptions& sampling, const SkPaint* paint,
                                   SkCanvas::SrcRectConstraint constraint, const SkM44& ctm, const Clips& clips,
                                   const SkIRect& clipBounds) {
  if (image == nullptr) return;
  auto* surface = static_cast<cairo_surface_t*>(image->cairoSurface());
  if (surface == nullptr) return;
  SkPaint p = paint != nullptr ? *paint : SkPaint();
  DrawSurfaceRect(fBacking, bounds(), surface, image->isAlphaOnly(), src, dst, sampling, p,
                  constraint == SkCanvas::kStrict_SrcRectConstraint, ctm, clips, clipBounds);
}

void SkRasterDevice::drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[],
                               const SkColor colors[], int count, SkBlendMode mode, const SkSamplingOptions& sampling,
                               const SkPaint* paint, const SkM44& ctm, const Clips& clips, const SkIRect& clipBounds) {
  if (atlas == nullptr || xform == nullptr || tex == nullptr || count <= 0) return;
  auto* surface = static_cast<cairo_surface_t*>(atlas->cairoSurface());
  if (surface == nullptr) return;
  SkPaint p = paint != nullptr ? *paint : SkPaint();
  p.setShader(nullptr);
  for (int i = 0; i < count; ++i) {
    SkIRect area = tex[i].roundOut();
    if (!tex[i].isFinite() || !area.intersect(atlas->bounds())) continue;
    // The sprite in premultiplied ARGB, blended with its colour.
    cairo_surface_t* sprite = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.width(), area.height());
    cairo_t* cr = cairo_create(sprite);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface, -area.fLeft, -area.fTop);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (colors != nullptr) {
      cairo_surface_flush(sprite);
      SkPixmap px = skstub::CairoPixmap(sprite);
      SkColor4f c = SkColor4f::FromColor(colors[i]);
      PremulColor s{c.fR * c.fA, c.fG * c.fA, c.fB * c.fA, c.fA};
      for (int y = 0; y < area.height(); ++y) {
        auto* row = static_cast<uint8_t*>(const_cast<void*>(px.addr(0, y)));
        for (int x = 0; x < area.width(); ++x) {
          PremulColor d = skstub::LoadPixel(kBGRA_8888_SkColorType, kPremul_SkAlphaType, row + 4 * x);
          skstub::StorePixel(kBGRA_8888_SkColorType, kPremul_SkAlphaType, row + 4 * x, Blend(mode, s, d));
        }
      }
      cairo_surface_mark_dirty(sprite);
    }
    SkMatrix place;
    place.setRSXform(xform[i]);
    SkM44 spriteCtm = ctm;
    spriteCtm.preConcat(place);
    SkRect src = tex[i].makeOffset(static_cast<float>(-area.fLeft), static_cast<float>(-area.fTop));
    SkRect dst = SkRect::MakeWH(tex[i].width(), tex[i].height());
    DrawSurfaceRect(fBacking, bounds(), sprite, false, src, dst, sampling, p, true, spriteCtm, clips, clipBounds);
    cairo_surface_destroy(sprite);
  }
}

// The glyphs of a run in a colour bitmap face, each its strike's pixels
// scaled to the font size at its place (the paint gives opacity and blend,
// not colour). False when the face has no such glyphs: the run is drawn as
// outlines.
bool SkRasterDevice::DrawColorGlyphs(const SkTextBlob::Run& run, SkScalar x, SkScalar y, const SkPaint& paint,
                                     const SkM44& ctm, const Clips& clips, const SkIRect& clipBounds) {
  bool any = false;
  SkColorGlyph glyph;
  for (size_t i = 0; i < run.glyphs.size(); ++i) {
    if (!SkLoadColorGlyph(run.font.getTypeface(), run.font.getSize(), run.glyphs[i], &glyph)) continue;
    any = true;
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, glyph.width, glyph.height);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(pixels);
      continue;
    }
    cairo_surface_flush(pixels);
    auto* data = cairo_image_surface_get_data(pixels);
    int stride = cairo_image_surface_get_stride(pixels);
    for (int row = 0; row < glyph.height; ++row) {
      std::memcpy(data + static_cast<ptrdiff_t>(row) * stride,
                  glyph.pixels.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.width),
                  static_cast<size_t>(glyph.width) * 4);
    }
    cairo_surface_mark_dirty(pixels);
    SkM44 place = ctm;
    place.preTranslate(x, y);
    SkPoint origin = {0, 0};
    if (run.rsxform) {
      SkMatrix m;
      m.setRSXform(run.xforms[i]);
      place.preConcat(SkM44(m));
    } else {
      origin = run.positions[i];
    }
    SkRect src = SkRect::MakeWH(static_cast<float>(glyph.width), static_cast<float>(glyph.height));
    SkRect dst = SkRect::MakeXYWH(origin.fX + glyph.left, origin.fY + glyph.top, glyph.width * glyph.scale,
                                  glyph.height * glyph.scale);
    DrawSurfaceRect(fBacking, bounds(), pixels, false, src, dst, SkSamplingOptions(SkFilterMode::kLinear), paint, true,
                    place, clips, clipBounds);
    cairo_surface_destroy(pixels);
  }
  return any;
}

void SkRasterDevice::drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint,
                                  const SkM44& ctm, const Clips& clips, const SkIRect& clipBounds) {
  cairo_matrix_t affine;
  if (blob == nullptr || !Affine(ctm, &affine) || paint.nothingToDraw()) return;
  // Unhinted outlines at unhinted advances; made once, only read after.
  static cairo_font_options_t* const options = [] {
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    return o;
  }();
  for (const SkTextBlob::Run& run : blob->runs()) {
    SkTypeface* typeface = run.font.getTypeface();
    if (typeface == nullptr || typeface->face() == nullptr || run.glyphs.empty()) continue;
    cairo_font_face_t* face = typeface->face()->cairo;
    float size = run.font.getSize();
    // Every glyph's origin, and its outline (a few ems around the origin),
    // within the limits.
    bool fits = true;
    for (size_t i = 0; i < run.glyphs.size() && fits; ++i) {
      SkPoint at = run.rsxform ? SkPoint{run.xforms[i].fTx, run.xforms[i].fTy} : run.positions[i];
      SkPoint origin = {at.fX + x, at.fY + y};
      ctm.asM33().mapPoints(&origin, 1);
      double glyphScale = run.rsxform ? std::fabs(run.xforms[i].fSCos) + std::fabs(run.xforms[i].fSSin) : 1.0;
      fits = std::fabs(origin.fX) <= kMaxCoordinate && std::fabs(origin.fY) <= kMaxCoordinate &&
             ScaleWithinLimits(affine, 4.0 * size * glyphScale);
    }
    if (!fits) continue;
    if (FT_HAS_COLOR(typeface->face()->metrics) && DrawColorGlyphs(run, x, y, paint, ctm, clips, clipBounds)) {
      continue;
    }
    auto emit = [&](cairo_t* cr) {
      cairo_save(cr);
      cairo_set_font_face(cr, face);
      cairo_set_font_size(cr, size);
      cairo_set_font_options(cr, options);
      cairo_matrix_t origin, m;
      cairo_matrix_init_translate(&origin, x, y);
      cairo_matrix_multiply(&m, &origin, &affine);
      if (!run.rsxform) {
        cairo_set_matrix(cr, &m);
        thread_local std::vector<cairo_glyph_t> glyphs;
        glyphs.resize(run.glyphs.size());
        for (size_t i = 0; i < glyphs.size(); ++i) {
          glyphs[i] = {run.glyphs[i], run.positions[i].fX, run.positions[i].fY};
        }
        cairo_glyph_path(cr, glyphs.data(), static_cast<int>(glyphs.size()));
      } else {
        for (size_t i = 0; i < run.glyphs.size(); ++i) {
          SkMatrix place;
          place.setRSXform(run.xforms[i]);
          cairo_matrix_t p = ToCairo(place), g;
          cairo_matrix_multiply(&g, &p, &m);
          cairo_set_matrix(cr, &g);
          cairo_glyph_t glyph = {run.glyphs[i], 0, 0};
          cairo_glyph_path(cr, &glyph, 1);
        }
      }
      cairo_restore(cr);
    };
    if (!run.rsxform) {
      // The font space to device matrix cairo places the glyphs with.
      cairo_matrix_t origin, m;
      cairo_matrix_init_translate(&origin, x, y);
      cairo_matrix_multiply(&m, &origin, &affine);
      thread_local std::vector<cairo_glyph_t> placed;  // kept between draws
      placed.resize(run.glyphs.size());
      for (size_t i = 0; i < placed.size(); ++i) {
        placed[i] = {run.glyphs[i], run.positions[i].fX, run.positions[i].fY};
      }
      if (PaintGlyphMask(fBacking, bounds(), paint, clips, face, size, m, placed.data(), placed.size(), emit)) {
        continue;
      }
    }
    bool fill = paint.getStyle() != SkPaint::kStroke_Style;
    bool stroke = paint.getStyle() != SkPaint::kFill_Style;
    DrawShape(fBacking, bounds(), emit, false, CAIRO_FILL_RULE_WINDING, paint, affine, fill, stroke, clips, clipBounds);
  }
}
