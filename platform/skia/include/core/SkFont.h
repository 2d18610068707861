#pragma once

#include <cstddef>

#include "include/core/SkFontMetrics.h"
#include "include/core/SkPath.h"
#include "include/core/SkRect.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkTypeface.h"

enum class SkFontHinting { kNone, kSlight, kNormal, kFull };
enum class SkTextEncoding { kUTF8, kUTF16, kUTF32, kGlyphID };

// A typeface at a size. Glyph outlines are drawn unhinted.
class SkFont {
 public:
  enum class Edging { kAlias, kAntiAlias, kSubpixelAntiAlias };

  SkFont() = default;
  SkFont(sk_sp<SkTypeface> typeface, SkScalar size) : fTypeface(std::move(typeface)), fSize(size) {}

  SkTypeface* getTypeface() const { return fTypeface.get(); }
  sk_sp<SkTypeface> refTypeface() const { return fTypeface; }
  void setTypeface(sk_sp<SkTypeface> typeface) { fTypeface = std::move(typeface); }
  SkScalar getSize() const { return fSize; }
  void setSize(SkScalar size) {
    if (size >= 0) fSize = size;
  }
  bool isSubpixel() const { return fSubpixel; }
  void setSubpixel(bool subpixel) { fSubpixel = subpixel; }
  bool isBaselineSnap() const { return fBaselineSnap; }
  void setBaselineSnap(bool snap) { fBaselineSnap = snap; }
  SkFontHinting getHinting() const { return fHinting; }
  void setHinting(SkFontHinting hinting) { fHinting = hinting; }
  Edging getEdging() const { return fEdging; }
  void setEdging(Edging edging) { fEdging = edging; }

  // Returns the recommended line spacing.
  SkScalar getMetrics(SkFontMetrics* metrics) const;
  // Glyph ids of UTF-8 or UTF-32 text; returns the number of glyphs (all of
  // them, even beyond maxGlyphCount).
  int textToGlyphs(const void* text, size_t byteLength, SkTextEncoding encoding, SkGlyphID glyphs[],
                   int maxGlyphCount) const;
  SkGlyphID unicharToGlyph(SkUnichar unichar) const;
  void getWidths(const SkGlyphID glyphs[], int count, SkScalar widths[]) const;
  void getBounds(const SkGlyphID glyphs[], int count, SkRect bounds[], const void* paint) const;
  // The glyph's outline at the font's size, y down; false for a glyph
  // without one (a bitmap glyph or an unknown id).
  bool getPath(SkGlyphID glyph, SkPath* path) const;

 private:
  sk_sp<SkTypeface> fTypeface;
  SkScalar fSize = 12;
  SkFontHinting fHinting = SkFontHinting::kNormal;
  Edging fEdging = Edging::kAntiAlias;
  bool fSubpixel = false;
  bool fBaselineSnap = true;
};
