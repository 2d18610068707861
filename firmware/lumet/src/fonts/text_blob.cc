// Text blob bounds and circular text.
#include "lumet/text_blob.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "lumet/canvas.h"
#include "lumet/circular_text.h"
#include "lumet/log.h"
#include "lumet/matrix.h"

namespace lumet {

// Computed on the first call and then kept. Each glyph is measured alone at the origin and shifted
// by its position, so advances play no part.
SkRect SkTextBlob::bounds() const {
  if (boundsValid_) return bounds_;
  if (useTransforms_) AssertFailed("Crash: unimplemented bounds computation for rsxform");
  // A blob without glyphs or positions keeps this zero box.
  SkRect box{0, 0, 0, 0};
  if (count_ > 0 && glyphs_ != nullptr && positions_ != nullptr) {
    box = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int i = 0; i < count_; ++i) {
      SkRect glyph;
      SkFontPriv::MeasureText(font_, &glyphs_[i], sizeof(SkGlyphID), SkTextEncoding::kGlyphID,
                              &glyph);
      if (glyph.fLeft > glyph.fRight) continue;  // nothing measured
      box.fLeft = fminf(box.fLeft, glyph.fLeft + positions_[i].fX);
      box.fTop = fminf(box.fTop, glyph.fTop + positions_[i].fY);
      box.fRight = fmaxf(box.fRight, glyph.fRight + positions_[i].fX);
      box.fBottom = fmaxf(box.fBottom, glyph.fBottom + positions_[i].fY);
    }
  }
  bounds_ = box;
  boundsValid_ = true;
  return box;
}

void SkCircularText::drawCircularText(SkCanvas* canvas, const SkTextBlob& blob,
                                      const SkPaint& paint, SkPoint centre, float radius,
                                      float startAngle, Alignment alignment, Placement placement,
                                      float radiusOffset) {
  const SkPoint* positions = SkTextBlobPriv::Positions(blob);
  if (canvas == nullptr || positions == nullptr) return;
  SkPaint fill = paint;
  // Bit 5 is the stroke bit: the warped outlines are filled.
  fill.flags &= ~(1u << 5);
  // These four arrays take about 12 KB of stack. The warped path has three points per verb, enough
  // for a cubic in each.
  uint8_t glyphVerbs[350];
  SkPoint glyphPoints[350];
  uint8_t warpedVerbs[360];
  SkPoint warpedPoints[1080];
  memset(glyphPoints, 0, sizeof glyphPoints);
  memset(warpedPoints, 0, sizeof warpedPoints);
  SkPath glyphPath(glyphVerbs, 350, glyphPoints, 350);
  SkPath warped(warpedVerbs, 360, warpedPoints, 1080);

  // The baseline's radius: 100 with an offset of 10 gives 90 inside and 110 otherwise.
  float h = placement == kInside ? radius - radiusOffset : radius + radiusOffset;
  // Written this way so that NaN is refused too; h divides the width below.
  if (!(h > 0)) return;
  // Arc length over radius is the text's angle in radians: a width of 45 at h = 90 spans 0.5. The
  // width runs from the origin to the right edge.
  float width = blob.bounds().fRight;
  float theta0 = determineStartAngle(startAngle, width / h, alignment, placement);
  CircleWarper warper(centre, h, theta0, placement);
  const SkGlyphID* glyphs = SkTextBlobPriv::GlyphIds(blob);
  for (int i = 0; i < SkTextBlobPriv::NumGlyphIds(blob); ++i) {
    // The path is reused, and GetGlyphAsPath adds to what it holds.
    glyphPath.rewind();
    SkFontPriv::GetGlyphAsPath(SkTextBlobPriv::Font(blob), glyphs[i], 350, 350, &glyphPath,
                               nullptr);
    SkMatrix move;
    // Elements 2 and 5 are the x and y translation.
    move[2] = positions[i].fX;
    move[5] = radiusOffset + positions[i].fY;
    glyphPath.transform(move);
    warper.apply(glyphPath, &warped, 0.5f);
    // The next glyph overwrites these buffers, so the canvas must be done with the path on return.
    canvas->drawPath(warped, fill);
  }
}

}  // namespace lumet
