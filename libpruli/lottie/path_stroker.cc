// Stroke-to-fill conversion of the parser's pre-stroked outlines, on
// FreeType's stroker. Coordinates go through 26.6 fixed point (1/64 unit).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <math.h>

#include <vector>

#include "log/log.h"
#include "lottie/path_interface.h"

namespace lottie {
namespace {

// Converts a stroked path into the outline that fills the same area. StrokePath first collects the
// source's contours, then feeds them to a FreeType stroker, exports the stroker's borders into an
// outline, and lets FreeType walk that outline through the Emit callbacks, which send it to the
// builder. Failures on FreeType's side become 22, and a builder failure is passed on through the
// Emitter. The builder isn't finished here, so the caller still has to call Finish.
constexpr const char* kStrokerSource = "libpruli/lottie/path_stroker_skia";
constexpr float kLimit = 1.0e6f;  // keeps 26.6 values far inside FT_Pos

// NaN becomes 0, and the clamp comes before the conversion so that lroundf stays in range: at most
// 1e6 * 64 = 64,000,000. 1.5 becomes 96.
FT_Vector ToFt(SkPoint p) {
  auto fix = [](float v) -> FT_Pos {
    if (!(v == v)) return 0;
    if (v > kLimit) v = kLimit;
    if (v < -kLimit) v = -kLimit;
    return static_cast<FT_Pos>(lroundf(v * 64.0f));
  };
  return FT_Vector{fix(p.fX), fix(p.fY)};
}
SkPoint FromFt(const FT_Vector* v) {
  return SkPoint{static_cast<float>(v->x) / 64.0f, static_cast<float>(v->y) / 64.0f};
}

// Created on first use and shared by later calls. A failed start is remembered as null, so
// StrokePath then fails each time without a retry.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

// Control points come first, then the end point: pts[0] for a line, pts[1] for a quad, pts[2] for
// a cubic. Slots past the end point hold leftovers.
struct Segment {
  uint8_t verb;
  SkPoint pts[3];
};
struct Contour {
  SkPoint start;
  std::vector<Segment> segments;
};

// rc keeps the first builder failure; after it the callbacks leave the builder alone and return
// it, which stops FreeType's walk.
struct Emitter {
  PathBuilder* builder;
  bool open = false;
  int rc = 0;
};
int EmitMove(const FT_Vector* to, void* user) {
  auto* e = static_cast<Emitter*>(user);
  // FreeType's walk reports no close of its own, so a new contour closes the one before it.
  if (e->open && e->rc == 0) e->rc = e->builder->Close();
  e->open = true;
  if (e->rc == 0) e->rc = e->builder->MoveTo(FromFt(to));
  return e->rc;
}
int EmitLine(const FT_Vector* to, void* user) {
  auto* e = static_cast<Emitter*>(user);
  if (e->rc == 0) e->rc = e->builder->LineTo(FromFt(to));
  return e->rc;
}
int EmitConic(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* e = static_cast<Emitter*>(user);
  if (e->rc == 0) e->rc = e->builder->QuadTo(FromFt(c), FromFt(to));
  return e->rc;
}
int EmitCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* e = static_cast<Emitter*>(user);
  if (e->rc == 0) e->rc = e->builder->CubicTo(FromFt(c1), FromFt(c2), FromFt(to));
  return e->rc;
}

}  // namespace

int StrokePath(PathIterator& source, PathBuilder& builder, float width, uint32_t cap, uint32_t join,
               float miter) {
  if (width == 0) return fatal_error(kStrokerSource, __LINE__, 0, 0, 0, kErrInvalid);
  // The source's contours up to its first close or end.
  std::vector<Contour> contours;
  SkPoint pts[4] = {};
  for (bool more = true; more;) {
    uint8_t verb = source.Next(pts);
    switch (verb) {
      case kVerbMove:
        contours.push_back(Contour{pts[0], {}});
        break;
      case kVerbLine:
      case kVerbQuad:
      case kVerbCubic:
        // Drawing before any move starts at the origin.
        if (contours.empty()) contours.push_back(Contour{SkPoint{0, 0}, {}});
        contours.back().segments.push_back(Segment{verb, {pts[1], pts[2], pts[3]}});
        pts[0] = verb == kVerbLine ? pts[1] : verb == kVerbQuad ? pts[2] : pts[3];
        break;
      case kVerbClose:
      case kVerbDone:
        more = false;
        break;
      default:
        return fatal_error(kStrokerSource, __LINE__, 0, 0, 0, kErrInvalid);
    }
  }
  FT_Library library = Library();
  FT_Stroker stroker = nullptr;
  if (library == nullptr || FT_Stroker_New(library, &stroker) != 0) {
    return fatal_error(kStrokerSource, __LINE__, 0, 0, 0, kErrInvalid);
  }
  FT_Stroker_LineCap ftCap = cap == 1   ? FT_STROKER_LINECAP_BUTT
                             : cap == 2 ? FT_STROKER_LINECAP_ROUND
                                        : FT_STROKER_LINECAP_SQUARE;
  FT_Stroker_LineJoin ftJoin = join == 1   ? FT_STROKER_LINEJOIN_MITER
                               : join == 2 ? FT_STROKER_LINEJOIN_ROUND
                                           : FT_STROKER_LINEJOIN_BEVEL;
  float w = fabsf(width);
  if (w > kLimit) w = kLimit;
  float m = miter >= 1.0f && miter < 1000.0f ? miter : 4.0f;
  // FreeType takes a radius, hence 64 / 2 = 32: width 2 gives 64, one unit in 26.6. The miter
  // limit is 16.16, so 4 gives 262144.
  FT_Stroker_Set(stroker, static_cast<FT_Fixed>(lroundf(w * 32.0f)), ftCap, ftJoin,
                 static_cast<FT_Fixed>(lroundf(m * 65536.0f)));
  bool ok = true;
  for (const Contour& c : contours) {
    if (c.segments.empty()) continue;
    SkPoint last = c.segments.back().verb == kVerbLine   ? c.segments.back().pts[0]
                   : c.segments.back().verb == kVerbQuad ? c.segments.back().pts[1]
                                                         : c.segments.back().pts[2];
    // Reading stops at the first close, so closed contours are told by their ends meeting within
    // 0.001. They get two borders, while open ones get caps.
    bool closed = fabsf(last.fX - c.start.fX) < 1e-3f && fabsf(last.fY - c.start.fY) < 1e-3f;
    FT_Vector start = ToFt(c.start);
    ok = FT_Stroker_BeginSubPath(stroker, &start, closed ? 0 : 1) == 0;
    for (const Segment& s : c.segments) {
      if (!ok) break;
      FT_Vector a = ToFt(s.pts[0]), b = ToFt(s.pts[1]), d = ToFt(s.pts[2]);
      if (s.verb == kVerbLine) ok = FT_Stroker_LineTo(stroker, &a) == 0;
      if (s.verb == kVerbQuad) ok = FT_Stroker_ConicTo(stroker, &a, &b) == 0;
      if (s.verb == kVerbCubic) ok = FT_Stroker_CubicTo(stroker, &a, &b, &d) == 0;
    }
    if (ok) ok = FT_Stroker_EndSubPath(stroker) == 0;
    if (!ok) break;
  }
  FT_UInt points = 0, outlineContours = 0;
  if (ok) ok = FT_Stroker_GetCounts(stroker, &points, &outlineContours) == 0;
  FT_Outline outline{};
  bool allocated = false;
  if (ok && points > 0 && points <= 0x7FFF && outlineContours <= 0x7FFF) {
    allocated =
        FT_Outline_New(library, points, static_cast<FT_Int>(outlineContours), &outline) == 0;
    ok = allocated;
    if (ok) {
      // FT_Outline_New sets these to the allocated sizes, and FT_Stroker_Export appends after
      // them, so they must start at zero.
      outline.n_points = 0;
      outline.n_contours = 0;
      FT_Stroker_Export(stroker, &outline);
    }
  } else if (ok && points > 0x7FFF) {
    ok = false;
  }
  // The export has copied the borders out, so the stroker can go before the outline is walked.
  FT_Stroker_Done(stroker);
  int rc = ok ? 0 : kErrInvalid;
  if (allocated) {
    FT_Outline_Funcs funcs{EmitMove, EmitLine, EmitConic, EmitCubic, 0, 0};
    Emitter emitter{&builder};
    if (FT_Outline_Decompose(&outline, &funcs, &emitter) != 0 && emitter.rc == 0) rc = kErrInvalid;
    if (emitter.rc != 0) rc = emitter.rc;
    FT_Outline_Done(library, &outline);
  }
  if (rc == kErrInvalid) return fatal_error(kStrokerSource, __LINE__, 0, 0, 0, rc);
  return rc;
}

}  // namespace lottie
