// The abstract canvas: its matrix and the operations every canvas shares.
#include "lumet/canvas.h"

#include <string.h>

namespace lumet {

namespace {

// Applies transforms to the matrix behind currentMatrix() and turns shared shapes into the drawing
// calls a concrete canvas supplies. scale, rotate and translate each build a matrix and go through
// concat, which notifies willConcat before the stored matrix changes. drawRoundRect fits its
// radii, then ends in drawRect or in drawPath with four corner arcs.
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
  willSetMatrix(m);
  SkMatrix& current = currentMatrix();
  for (int i = 0; i < 9; ++i) current[i] = m[i];
}

void SkCanvas::concat(const float m[9]) {
  willConcat(m);
  SkMatrix& current = currentMatrix();
  float r[9];
  Multiply(current.data(), m, r);
  for (int i = 0; i < 9; ++i) current[i] = r[i];
}

void SkCanvas::scale(float sx, float sy) {
  const float m[9] = {sx, 0, 0, 0, sy, 0, 0, 0, 1};
  concat(m);
}

void SkCanvas::rotate(float degrees) { concat(SkMatrix::MakeRotation(degrees)); }

// Both radii shrink by the smaller ratio, which keeps the corner's shape. For a 100 by 20
// rectangle with radii 20 and 20 the ratios are 1 and 0.5, giving 10 and 10. A zero radius has
// ratio 1 and leaves the other alone; a negative one brings both to 0.
void SkCanvas::clampRoundRectAxes(const SkRect& rect, float* rx, float* ry) {
  if (rx == nullptr || ry == nullptr) return;
  auto ratio = [](float r, float half) {
    if (r == 0) return 1.0f;
    float clamped = r < 0 ? 0 : (r > half ? half : r);
    return clamped / r;
  };
  float hx = (rect.fRight - rect.fLeft) / 2, hy = (rect.fBottom - rect.fTop) / 2;
  if (hx < 0) hx = 0;
  if (hy < 0) hy = 0;
  float a = ratio(*rx, hx), b = ratio(*ry, hy);
  float k = a < b ? a : b;
  *rx *= k;
  *ry *= k;
}

void SkCanvas::translate(float dx, float dy) {
  const float m[9] = {1, 0, dx, 0, 1, dy, 0, 0, 1};
  concat(m);
}

void SkCanvas::drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) {
  clampRoundRectAxes(rect, &rx, &ry);
  if (rx == 0 || ry == 0) {
    drawRect(rect, paint);
    return;
  }
  // The path works directly on these arrays, so they have to live until drawPath returns.
  uint8_t verbs[11];
  SkPoint points[22];
  SkPath path(verbs, 11, points, 22);
  const float l = rect.fLeft, t = rect.fTop, r = rect.fRight, b = rect.fBottom;
  // Only the first arc starts a contour; the others continue it down the left side, along the
  // bottom and up the right, and close() draws the top edge.
  path.arcTo(SkRect{l, t, l + 2 * rx, t + 2 * ry}, 270, -90, true);
  path.arcTo(SkRect{l, b - 2 * ry, l + 2 * rx, b}, 180, -90, false);
  path.arcTo(SkRect{r - 2 * rx, b - 2 * ry, r, b}, 90, -90, false);
  path.arcTo(SkRect{r - 2 * rx, t, r, t + 2 * ry}, 0, -90, false);
  path.close();
  drawPath(path, paint);
}

void SkCanvas::drawArc(const SkRect& oval, float start, float sweep, bool useCenter,
                       const SkPaint& paint) {
  if (sweep == 0 || !(oval.fLeft < oval.fRight) || !(oval.fTop < oval.fBottom)) return;
  drawArcImpl(oval, start, sweep, useCenter, paint);
}

}  // namespace lumet
