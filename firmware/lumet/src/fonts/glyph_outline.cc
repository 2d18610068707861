// Glyph outlines as paths and text measuring.
#include <float.h>
#include <ft2build.h>
#include <math.h>
#include <string.h>
#include FT_OUTLINE_H

#include "lumet/font.h"
#include "lumet/glyph_cache.h"
#include "lumet/log.h"
#include "lumet/path.h"
#include "lumet/stroker.h"

#include "large_bss.h"

namespace lumet {

namespace {

// Any non-zero return from a callback stops FT_Outline_Decompose, which hands the value back as
// its error. This one marks a spent budget or a full path.
constexpr int kOutOfBudget = 64;

// The user pointer of the callbacks. The callers here set either path or sink, and path is tested
// first. WalkGlyph takes the struct by value, so each walk spends its own copy of the budgets.
struct Walk {
  SkPath* path;         // when set, its own room is checked as well
  PathInterface* sink;  // otherwise
  int verbs, points;    // what is left of the budgets
};

// FreeType's 26.6 fixed point with y up becomes float pixels with y down: (96, 640) gives (1.5,
// -10).
SkPoint ToPoint(const FT_Vector* v) {
  return {static_cast<float>(v->x) / 64, -static_cast<float>(v->y) / 64};
}

// One verb and its points from the budgets; the walk stops unless a verb
// and a point remain afterwards.
int Take(Walk* w, int points) {
  // Tested before subtracting, so a refused segment costs nothing. A budget of 350 admits at most
  // 349 verbs and 349 points.
  if (w->verbs - 1 < 1 || w->points - points < 1) return kOutOfBudget;
  w->verbs -= 1;
  w->points -= points;
  return 0;
}

// There is no close callback: FreeType ends a contour by drawing back to its start point.
int MoveTo(const FT_Vector* to, void* user) {
  Walk* w = static_cast<Walk*>(user);
  if (int e = Take(w, 1)) return e;
  if (w->path == nullptr) {
    w->sink->moveTo(ToPoint(to));
    return 0;
  }
  return w->path->moveTo(ToPoint(to)) ? 0 : kOutOfBudget;
}
int LineTo(const FT_Vector* to, void* user) {
  Walk* w = static_cast<Walk*>(user);
  if (int e = Take(w, 1)) return e;
  if (w->path == nullptr) {
    w->sink->lineTo(ToPoint(to));
    return 0;
  }
  return w->path->lineTo(ToPoint(to)) ? 0 : kOutOfBudget;
}
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Walk* w = static_cast<Walk*>(user);
  if (int e = Take(w, 2)) return e;
  if (w->path == nullptr) {
    w->sink->quadTo(ToPoint(control), ToPoint(to));
    return 0;
  }
  return w->path->quadTo(ToPoint(control), ToPoint(to)) ? 0 : kOutOfBudget;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Walk* w = static_cast<Walk*>(user);
  if (int e = Take(w, 3)) return e;
  if (w->path == nullptr) {
    w->sink->cubicTo(ToPoint(c1), ToPoint(c2), ToPoint(to));
    return 0;
  }
  return w->path->cubicTo(ToPoint(c1), ToPoint(c2), ToPoint(to)) ? 0 : kOutOfBudget;
}

}  // namespace

namespace {

// False means that the face or the glyph could not be loaded. A glyph without an outline, or a
// walk that stops early, is logged and still returns true, with the segments delivered so far left
// in the target.
bool WalkGlyph(const SkFont& font, SkGlyphID glyph, int verbBudget, int pointBudget, Walk walk,
               float* advance) {
  FT_Face face = FreeTypeState::Instance().activateFont(font);
  if (face == nullptr) return false;
  // Without FT_LOAD_NO_BITMAP a font with embedded bitmaps could answer with a bitmap, which has
  // no outline to walk.
  FT_Int32 flags = FreeTypeState::loadFlags(font) | FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyph, flags) != 0) {
    LogError("FreeType failed to load glyph");
    return false;
  }
  // Kept unrounded: 643 gives about 10.05, while getGlyphInfo rounds the same value to 10. It is
  // set before the format test, so a glyph without an outline still reports its advance.
  if (advance != nullptr) *advance = static_cast<float>(face->glyph->advance.x) / 64;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    LogError("ft_error[%d] can't retrieve glyph %d path with %d verbs, %d points", 18, glyph,
             verbBudget, pointBudget);
    return true;
  }
  // The two zeros are shift and delta: coordinates arrive as plain 26.6 values, which ToPoint
  // counts on.
  static const FT_Outline_Funcs kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  FT_Error error = FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &walk);
  if (error != 0) {
    LogError("ft_error[%d] can't retrieve glyph %d path with %d verbs, %d points", error, glyph,
             verbBudget, pointBudget);
  }
  return true;
}

}  // namespace

// Segments are added to what the path already holds, so a caller that reuses a path rewinds it
// first.
bool SkFontPriv::GetGlyphAsPath(const SkFont& font, SkGlyphID glyph, int verbBudget,
                                int pointBudget, SkPath* path, float* advance) {
  if (path == nullptr) return false;
  return WalkGlyph(font, glyph, verbBudget, pointBudget,
                   Walk{path, nullptr, verbBudget, pointBudget}, advance);
}

bool SkFontPriv::GetGlyphAsPath(const SkFont& font, SkGlyphID glyph, int verbBudget,
                                int pointBudget, PathInterface* sink, float* advance) {
  if (sink == nullptr) return false;
  return WalkGlyph(font, glyph, verbBudget, pointBudget,
                   Walk{nullptr, sink, verbBudget, pointBudget}, advance);
}

namespace {
// The stroker's scratch for one glyph: the outline budgets the GPU takes
// plus room for the joins and caps.
constexpr int kStrokeBudget = 350;
// One static scratch serves all calls, so two glyphs cannot be stroked at the same time.
LUMET_LARGE_BSS uint8_t gStrokeVerbs[kStrokeBudget + 64];
LUMET_LARGE_BSS SkPoint gStrokePoints[kStrokeBudget + 32];
}  // namespace

// Runs the same callbacks as WalkGlyph, but into a stroker that writes to the output. It is
// stricter: a missing outline or a walk cut short returns false, though the advance may already be
// set.
bool loadStrokedGlyph(const SkFont& font, SkGlyphID glyph, const SkPaint& paint, int verbBudget,
                      int pointBudget, PathInterface* output, float* advance) {
  if (output == nullptr) return false;
  // Keeps the sizes given to the stroker within the scratch: a budget of 500 becomes 350, and 350
  // + 64 is exactly the verb array.
  if (verbBudget > kStrokeBudget) verbBudget = kStrokeBudget;
  if (pointBudget > kStrokeBudget) pointBudget = kStrokeBudget;
  FT_Face face = FreeTypeState::Instance().activateFont(font);
  if (face == nullptr) return false;
  FT_Int32 flags = FreeTypeState::loadFlags(font) | FT_LOAD_NO_BITMAP;
  FT_Error error = FT_Load_Glyph(face, glyph, flags);
  if (error == 0 && face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) error = 18;
  if (error == 0) {
    if (advance != nullptr) *advance = static_cast<float>(face->glyph->advance.x) / 64;
    memset(gStrokePoints, 0, sizeof gStrokePoints);
    IncrementalStroker stroker(paint, output, gStrokeVerbs, verbBudget + 64, gStrokePoints,
                               pointBudget + 32, 2);
    IncrementalStrokerProxy proxy(&stroker);
    static const FT_Outline_Funcs kFuncs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    Walk walk{nullptr, &proxy, verbBudget, pointBudget};
    error = FT_Outline_Decompose(&face->glyph->outline, &kFuncs, &walk);
    if (error == 0) {
      // Reached only after a complete walk; a failed one falls through to the log.
      stroker.finish();
      return true;
    }
  }
  LogError("ft_error[%d] can't retrieve glyph %d path with %d verbs, %d points", error, glyph,
           verbBudget, pointBudget);
  return false;
}

float SkFontPriv::MeasureText(const SkFont& font, const void* text, size_t byteLength,
                              SkTextEncoding encoding, SkRect* bounds) {
  // Starts inside out so that the first inked glyph sets all four sides. Text without ink returns
  // it unchanged, which SkTextBlob::bounds detects by left > right.
  SkRect box{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
  float x = 0;
  SkGlyphID glyphs[64];
  // Measured in batches of 64 glyph ids, so no text is too long.
  const auto* bytes = static_cast<const uint8_t*>(text);
  size_t at = 0;
  while (at < byteLength) {
    size_t consumed = 0;
    int n = font.textToGlyphs(bytes + at, byteLength - at, encoding, glyphs, 64, &consumed);
    // Stops on input that yields no glyphs or makes no progress, which would otherwise loop
    // forever.
    if (n <= 0 || consumed == 0) break;
    at += consumed;
    for (int i = 0; i < n; ++i) {
      SkGlyphInfo info;
      SkPaint paint;
      paint.flags = font.edging() != SkFont::Edging::kAlias ? 1 : 0;
      // A glyph that cannot be loaded adds neither ink nor advance.
      if (!GlyphCacheProvider::get().getGlyphInfo(font, paint, glyphs[i], font.isSubpixel(), &info))
        continue;
      // Spaces have no mask size, nor do glyphs above the cache's mask limit; both only move the
      // pen.
      if (info.width > 0 && info.height > 0) {
        // The mask's top counts upwards from the baseline, the box downwards: top 12 and height 15
        // span -12 to 3.
        box.fLeft = fminf(box.fLeft, x + info.left);
        box.fRight = fmaxf(box.fRight, x + info.left + info.width);
        box.fTop = fminf(box.fTop, static_cast<float>(-info.top));
        box.fBottom = fmaxf(box.fBottom, static_cast<float>(info.height - info.top));
      }
      x += info.advance;
    }
  }
  if (bounds != nullptr) *bounds = box;
  return x;
}

}  // namespace lumet
