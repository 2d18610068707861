#pragma once

// Glyph runs of the renderer: glyph ids of one font placed by point or by
// rotation-scale transform. A blob only points at its owner's arrays.

#include "lumet/font.h"
#include "lumet/path.h"

namespace lumet {

// (scaled cosine, scaled sine, x, y)
struct SkRSXform {
  float fSCos, fSSin, fTx, fTy;
};

class SkTextBlob {
 public:
  SkTextBlob(const SkFont& font, const SkGlyphID* glyphs, int count, const SkPoint* positions)
      : font_(font), glyphs_(glyphs), count_(count), positions_(positions) {}
  SkTextBlob(const SkFont& font, const SkGlyphID* glyphs, int count, const SkRSXform* xforms)
      : font_(font), glyphs_(glyphs), count_(count), xforms_(xforms), useTransforms_(true) {}
  static SkTextBlob MakeFromPosText(const SkGlyphID* glyphs, int count, const SkPoint* positions,
                                    const SkFont& font) {
    return SkTextBlob(font, glyphs, count, positions);
  }
  static SkTextBlob MakeFromRSXform(const SkGlyphID* glyphs, int count, const SkRSXform* xforms,
                                    const SkFont& font) {
    return SkTextBlob(font, glyphs, count, xforms);
  }
  // The glyphs' boxes at their positions, measured on the first call;
  // (0, 0, 0, 0) without glyphs. Not defined for transforms: fatal.
  SkRect bounds() const;

 private:
  friend struct SkTextBlobPriv;
  SkFont font_;
  const SkGlyphID* glyphs_;
  int count_;
  const SkPoint* positions_ = nullptr;
  const SkRSXform* xforms_ = nullptr;
  bool useTransforms_ = false;
  mutable bool boundsValid_ = false;
  mutable SkRect bounds_ = {0, 0, 0, 0};
};

struct SkTextBlobPriv {
  static const SkGlyphID* GlyphIds(const SkTextBlob& blob) { return blob.glyphs_; }
  static int NumGlyphIds(const SkTextBlob& blob) { return blob.count_; }
  // Null when the blob places its glyphs the other way.
  static const SkPoint* Positions(const SkTextBlob& blob) {
    return blob.useTransforms_ ? nullptr : blob.positions_;
  }
  static const SkRSXform* RSXforms(const SkTextBlob& blob) {
    return blob.useTransforms_ ? blob.xforms_ : nullptr;
  }
  static bool UsesTransforms(const SkTextBlob& blob) { return blob.useTransforms_; }
  static bool IsRSXform(const SkTextBlob& blob) { return blob.useTransforms_; }
  static const SkFont& Font(const SkTextBlob& blob) { return blob.font_; }
};

}  // namespace lumet
