// The abstract canvas: its matrix and the operations every canvas shares.
#include "lumet/canvas.h"

#include <string.h>

namespace lumet {

namespace {

void Multiply(const float a[9], const float b[9], float out[9]) {
  float r[9];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
  }
  memcpy(out, r, sizeof r);
}

}  // namespace

void SkCanvas::setMatrix(const float m[9]) {
  onBeforeSetMatrix(m);
  memcpy(matrix_, m, sizeof matrix_);
}

void SkCanvas::concat(const float m[9]) {
  onBeforeTransform(m);
  Multiply(matrix_, m, matrix_);
}

void SkCanvas::translate(float dx, float dy) {
  const float m[9] = {1, 0, dx, 0, 1, dy, 0, 0, 1};
  concat(m);
}

void SkCanvas::drawArc(const SkRect& oval, float start, float sweep, bool useCenter,
                       const SkPaint& paint) {
  if (sweep == 0 || !(oval.fLeft < oval.fRight) || !(oval.fTop < oval.fBottom)) return;
  drawArcImpl(oval, start, sweep, useCenter, paint);
}

}  // namespace lumet
