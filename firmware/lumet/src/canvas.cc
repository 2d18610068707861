// The abstract canvas and its replay on Skia.
#include "lumet/canvas.h"

#include <string.h>

#include "include/core/SkCanvas.h"
#include "include/core/SkPath.h"
#include "include/core/SkRRect.h"

namespace lumet {

namespace {

// Holds a canvas's current transform and replays drawing calls on a Skia canvas. setMatrix and
// concat first call a hook with the given matrix and then update matrix_; the wrapped canvas uses
// the hook to make the same change in Skia, so both sides stay in step. Skia keeps the save stack,
// so after save and restore the matrix is read back from it. Draw calls convert shapes and paint
// to Skia's types and forward them.
void Multiply(const float a[9], const float b[9], float out[9]) {
  // The product is built aside because concat passes matrix_ as both a and out; writing in place
  // would spoil terms still to be read.
  float r[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  }
  memcpy(out, r, sizeof r);
}

::SkRect ToSk(const SkRect& r) { return ::SkRect::MakeLTRB(r.fLeft, r.fTop, r.fRight, r.fBottom); }

// Types without a case report 5, the same value as ARGB 4444; RGBA 8888 and RGB 888x share 4.
uint8_t EmbeddedColorType(SkColorType type) {
  switch (type) {
    case kAlpha_8_SkColorType: return 1;
    case kRGB_565_SkColorType: return 2;
    case kARGB_4444_SkColorType: return 5;
    case kRGBA_8888_SkColorType:
    case kRGB_888x_SkColorType: return 4;
    default: return 5;
  }
}

// A null canvas gives an empty info with width and height 0. Sizes have to fit 16 bits.
SkImageInfo InfoOf(::SkCanvas* canvas) {
  ::SkImageInfo info = canvas != nullptr ? canvas->imageInfo() : ::SkImageInfo();
  return SkImageInfo{static_cast<uint16_t>(info.width()), static_cast<uint16_t>(info.height()),
                     EmbeddedColorType(info.colorType()),
                     static_cast<uint8_t>(info.alphaType() == kUnpremul_SkAlphaType ? 1 : 0)};
}

}  // namespace

void SkCanvas::setMatrix(const float m[9]) {
  onBeforeSetMatrix(m);
  memcpy(matrix_, m, sizeof matrix_);
}

// The result is matrix_ times m, so m acts on points first: under a scale of 2, translate(3, 0)
// moves by 6.
void SkCanvas::concat(const float m[9]) {
  onBeforeTransform(m);
  Multiply(matrix_, m, matrix_);
}

void SkCanvas::translate(float dx, float dy) {
  const float m[9] = {1, 0, dx, 0, 1, dy, 0, 0, 1};
  concat(m);
}

void SkCanvas::drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint) {
  // Written as negated comparisons so that NaN edges are turned away along with empty and inverted
  // ovals.
  if (sweep == 0 || !(oval.fLeft < oval.fRight) || !(oval.fTop < oval.fBottom)) return;
  drawArcImpl(oval, start, sweep, useCenter, paint);
}

// Null is accepted here and in syncMatrix; save, restore and the draw calls dereference canvas_
// and need a real one.
SkWrappedCanvas::SkWrappedCanvas(::SkCanvas* canvas) : SkCanvas(InfoOf(canvas)), canvas_(canvas) { syncMatrix(); }

void SkWrappedCanvas::syncMatrix() {
  if (canvas_ != nullptr) SkiaConversions::SkMatrixToMatrix3(canvas_->getTotalMatrix(), matrix_);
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
  canvas_->drawRect(ToSk(rect), SkiaConversions::PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawPath(const SkPath& path, const SkPaint& paint) {
  ::SkPath out;
  out.setFillType(path.fillType() == kEvenOdd ? ::SkPathFillType::kEvenOdd : ::SkPathFillType::kWinding);
  SkPath::Iter it(path);
  SkPoint p[4];
  // For lines and curves p[0] is the point already reached, so p[1] onwards goes to Skia; a move
  // has its target in p[0].
  for (int v = it.next(p); v != kDone; v = it.next(p)) {
    switch (v) {
      case kMove: out.moveTo(p[0].fX, p[0].fY); break;
      case kLine: out.lineTo(p[1].fX, p[1].fY); break;
      case kQuad: out.quadTo(p[1].fX, p[1].fY, p[2].fX, p[2].fY); break;
      case kCubic: out.cubicTo(p[1].fX, p[1].fY, p[2].fX, p[2].fY, p[3].fX, p[3].fY); break;
      case kClose: out.close(); break;
      default: break;  // conics are dropped
    }
  }
  canvas_->drawPath(out, SkiaConversions::PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) {
  canvas_->drawLine(x0, y0, x1, y1, SkiaConversions::PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawCircle(float cx, float cy, float radius, const SkPaint& paint) {
  canvas_->drawCircle(cx, cy, radius, SkiaConversions::PaintToSkPaint(paint));
}

void SkWrappedCanvas::drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) {
  // SkRRect scales down radii too large for the rectangle, so they are passed on unclamped.
  canvas_->drawRRect(SkRRect::MakeRectXY(ToSk(rect), rx, ry), SkiaConversions::PaintToSkPaint(paint));
}

void SkWrappedCanvas::onBeforeSetMatrix(const float m[9]) { canvas_->setMatrix(SkiaConversions::Matrix3ToSkMatrix(m)); }

void SkWrappedCanvas::onBeforeTransform(const float m[9]) { canvas_->concat(SkiaConversions::Matrix3ToSkMatrix(m)); }

void SkWrappedCanvas::drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint) {
  canvas_->drawArc(ToSk(oval), start, sweep, useCenter, SkiaConversions::PaintToSkPaint(paint));
}

}  // namespace lumet
