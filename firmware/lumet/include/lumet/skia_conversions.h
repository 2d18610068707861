#pragma once

// The renderer's records as Skia values, for the canvas that replays on
// Skia. Bitmaps and font bytes are wrapped, not copied: the Skia values must
// not outlive them.

#include "include/core/SkColor.h"
#include "include/core/SkFont.h"
#include "include/core/SkImage.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "include/core/SkRect.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkShader.h"
#include "include/core/SkTextBlob.h"
#include "lumet/font.h"
#include "lumet/paint.h"
#include "lumet/path.h"
#include "lumet/text_blob.h"

namespace lumet::SkiaConversions {

SkColorType GetSkColorType(uint8_t colorType);
SkAlphaType GetSkAlphaType(uint8_t alphaType);
// The renderer's colour type of a Skia colour type.
uint8_t FromSkColorType(SkColorType type);
SkColor ColorToSkColor(RGBA_8888 color);
SkColor4f ColorToSkColor4f(RGBA_8888 color);
inline ::SkPoint PointToSkPoint(const SkPoint& p) { return {p.fX, p.fY}; }
inline ::SkRect RectToSkRect(const SkRect& r) {
  return ::SkRect::MakeLTRB(r.fLeft, r.fTop, r.fRight, r.fBottom);
}
inline ::SkIRect IRectToSkIRect(const SkIRect& r) {
  return ::SkIRect::MakeLTRB(r.fLeft, r.fTop, r.fRight, r.fBottom);
}
::SkRect IRectToSkRect(const SkIRect& r);
::SkPaint::Join JoinToSkJoin(int join);
::SkPathFillType FillTypeToFillType(int fillType);
SkFilterMode FilterQualityToFilterMode(int quality);
::SkSamplingOptions OptionsToSkSamplingOptions(const SkSamplingOptions& options);
::SkTextEncoding TextEncodingToSkTextEncoding(SkTextEncoding encoding);
SkBlendMode BlendToSkBlendMode(int blend);
::SkMatrix Matrix3ToSkMatrix(const float m[9]);
void SkMatrixToMatrix3(const ::SkMatrix& matrix, float m[9]);
sk_sp<SkImage> BitmapToSkImage(const SkBitmap& bitmap);
::SkPaint PaintToSkPaint(const SkPaint& paint);
::SkPath PathToSkPath(const SkPath& path);
// Stops the process on a shader of unknown kind.
sk_sp<::SkShader> ShaderToSkShader(const SkShader& shader);
// Stops the process when the typeface has neither bytes nor a face.
::SkFont FontToSkFont(const SkFont& font);
sk_sp<::SkTextBlob> TextBlobToSkTextBlob(const SkTextBlob& blob);

}  // namespace lumet::SkiaConversions
