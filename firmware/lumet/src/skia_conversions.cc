// The renderer's records as Skia values.
#include "lumet/paint.h"

namespace lumet::SkiaConversions {

SkColor ColorToSkColor(RGBA_8888 c) {
  return SkColorSetARGB((c >> 24) & 0xFF, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

::SkPaint::Join JoinToSkJoin(int join) {
  switch (join) {
    case 1: return ::SkPaint::kBevel_Join;
    case 2: return ::SkPaint::kRound_Join;
    default: return ::SkPaint::kMiter_Join;
  }
}

SkBlendMode BlendToSkBlendMode(int blend) {
  switch (blend) {
    case 1: return SkBlendMode::kSrcOver;
    case 2: return SkBlendMode::kDstOver;
    case 3: return SkBlendMode::kSrcIn;
    case 4: return SkBlendMode::kDstIn;
    case 5: return SkBlendMode::kScreen;
    default: return SkBlendMode::kSrc;
  }
}

::SkPaint PaintToSkPaint(const SkPaint& paint) {
  ::SkPaint out;
  out.setColor(ColorToSkColor(paint.color));
  out.setAntiAlias((paint.flags & 1) != 0);
  int cap = (paint.flags >> 1) & 3;
  out.setStrokeCap(cap == 1 ? ::SkPaint::kRound_Cap : cap == 2 ? ::SkPaint::kSquare_Cap : ::SkPaint::kButt_Cap);
  out.setStrokeJoin(JoinToSkJoin((paint.flags >> 3) & 3));
  out.setStyle((paint.flags & (1u << 5)) != 0 ? ::SkPaint::kStroke_Style : ::SkPaint::kFill_Style);
  out.setStrokeWidth(paint.strokeWidth);
  out.setStrokeMiter(paint.miterLimit);
  out.setBlendMode(BlendToSkBlendMode((paint.flags >> 6) & 7));
  return out;
}

::SkMatrix Matrix3ToSkMatrix(const float m[9]) {
  return ::SkMatrix::MakeAll(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

void SkMatrixToMatrix3(const ::SkMatrix& matrix, float m[9]) {
  for (int i = 0; i < 9; ++i) m[i] = matrix[i];
}

}  // namespace lumet::SkiaConversions
