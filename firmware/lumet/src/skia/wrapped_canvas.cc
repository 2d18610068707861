// The renderer's canvas replayed on a Skia canvas.
#include "include/core/SkCanvas.h"
#include "include/core/SkColorFilter.h"
#include "include/core/SkRRect.h"
#include "lumet/canvas.h"
#include "lumet/skia_conversions.h"

namespace lumet {

namespace {

using SkiaConversions::PaintToSkPaint;
using SkiaConversions::RectToSkRect;

SkImageInfo InfoOf(::SkCanvas* canvas) {
  ::SkImageInfo info = canvas != nullptr ? canvas->imageInfo() : ::SkImageInfo();
  return SkImageInfo{static_cast<uint16_t>(info.width()), static_cast<uint16_t>(info.height()),
                     SkiaConversions::FromSkColorType(info.colorType()),
                     static_cast<uint8_t>(info.alphaType() == kUnpremul_SkAlphaType ? 1 : 0)};
}

constexpr uint32_t kFilterFlag = 1u << 9;

}  // namespace

SkWrappedCanvas::SkWrappedCanvas(::SkCanvas* canvas) : SkCanvas(InfoOf(canvas)), canvas_(canvas) {
  syncMatrix();
}

void SkWrappedCanvas::syncMatrix() {
  if (canvas_ != nullptr) {
    float m[9];
    SkiaConversions::SkMatrixToMatrix3(canvas_->getTotalMatrix(), m);
    SkMatrix& current = currentMatrix();
    for (int i = 0; i < 9; ++i) current[i] = m[i];
  }
}

void SkWrappedCanvas::save() {
  canvas_->save();
  syncMatrix();
}

void SkWrappedCanvas::restore() {
  canvas_->restore();
  syncMatrix();
}

void SkWrappedCanvas::drawRect(const SkRect& rect, const SkPaint& paint) {
  canvas_->drawRect(RectToSkRect(rect), PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
  canvas_->drawPath(SkiaConversions::PathToSkPath(path), PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawBitmap(const SkBitmap& bitmap, float x, float y, const SkPaint& paint) {
  sk_sp<SkImage> image = SkiaConversions::BitmapToSkImage(bitmap);
  if (!image) return;
  ::SkPaint sk = PaintToSkPaint(paint);
  ::SkSamplingOptions sampling((paint.flags & kFilterFlag) != 0 ? SkFilterMode::kLinear
                                                                : SkFilterMode::kNearest);
  canvas_->drawImage(image.get(), x, y, sampling, &sk);
}

void SkWrappedCanvas::drawBitmapRect(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                                     const SkPaint& paint, const SkSamplingOptions& sampling) {
  drawBitmapRectWithTint(bitmap, src, dst, paint, 0xFFFFFFFFu, sampling);
}

void SkWrappedCanvas::drawBitmapRectWithTint(const SkBitmap& bitmap, const SkIRect& src,
                                             const SkRect& dst, const SkPaint& paint,
                                             RGBA_8888 tint, const SkSamplingOptions& sampling) {
  sk_sp<SkImage> image = SkiaConversions::BitmapToSkImage(bitmap);
  if (!image) return;
  ::SkPaint sk = PaintToSkPaint(paint);
  if ((tint & 0x00FFFFFFu) != 0x00FFFFFFu) {
    sk.setColorFilter(SkColorFilters::Blend(SkiaConversions::ColorToSkColor(tint | 0xFF000000u),
                                            SkBlendMode::kModulate));
  }
  canvas_->drawImageRect(image.get(), SkiaConversions::IRectToSkRect(src), RectToSkRect(dst),
                         SkiaConversions::OptionsToSkSamplingOptions(sampling), &sk,
                         ::SkCanvas::kFast_SrcRectConstraint);
}

void SkWrappedCanvas::drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) {
  canvas_->drawLine(x0, y0, x1, y1, PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawCircle(float cx, float cy, float radius, const SkPaint& paint) {
  canvas_->drawCircle(cx, cy, radius, PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) {
  canvas_->drawRRect(SkRRect::MakeRectXY(RectToSkRect(rect), rx, ry), PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding,
                                     float x, float y, const SkFont& font, const SkPaint& paint) {
  canvas_->drawSimpleText(text, byteLength, SkiaConversions::TextEncodingToSkTextEncoding(encoding),
                          x, y, SkiaConversions::FontToSkFont(font), PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) {
  sk_sp<::SkTextBlob> converted = SkiaConversions::TextBlobToSkTextBlob(blob);
  if (converted) canvas_->drawTextBlob(converted.get(), x, y, PaintToSkPaint(paint));
}

void SkWrappedCanvas::willSetMatrix(const float m[9]) {
  canvas_->setMatrix(SkiaConversions::Matrix3ToSkMatrix(m));
}

void SkWrappedCanvas::willConcat(const float m[9]) {
  canvas_->concat(SkiaConversions::Matrix3ToSkMatrix(m));
}

void SkWrappedCanvas::drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                                  const SkPaint& paint) {
  canvas_->drawArc(RectToSkRect(oval), start, sweep, useCenter, PaintToSkPaint(paint));
}

}  // namespace lumet
