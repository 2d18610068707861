#pragma once

// The renderer's abstract canvas and, on the application processor, the
// canvas that replays every call on a Skia canvas.

#include <stddef.h>
#include <stdint.h>

#include "lumet/font.h"
#include "lumet/matrix.h"
#include "lumet/paint.h"
#include "lumet/path.h"
#include "lumet/text_blob.h"

class SkCanvas;

namespace lumet {

struct SkImageInfo {
  uint16_t width;
  uint16_t height;
  uint8_t colorType;  // 1 alpha 8, 2 RGB 565, 3 and 5 BGRA 8888, 4 and 6 RGBA 8888
  uint8_t alphaFlag;  // 0 premultiplied, 1 unpremultiplied
};

// The canvas's state is its matrix; `save` pushes it onto the state
// storage the owner hands in (a 32-deep stack when none is given) and
// `restore` pops it. A save past the storage's depth and a restore without
// a save are logged and change nothing (the restore that balances a
// refused save gives nothing back).
class SkCanvas {
 public:
  explicit SkCanvas(const SkImageInfo& info, SkCanvasStateStorage* storage = nullptr)
      : info_(info), state_(storage != nullptr ? storage : &ownStack_) {}
  virtual ~SkCanvas() = default;
  SkCanvas(const SkCanvas&) = delete;
  SkCanvas& operator=(const SkCanvas&) = delete;
  virtual void save() { state_.save(); }
  virtual void restore() { state_.restore(); }
  virtual void drawRect(const SkRect& rect, const SkPaint& paint) = 0;
  virtual void drawPath(const SkPath& path, const SkPaint& paint) = 0;
  virtual void drawBitmap(const SkBitmap& bitmap, float x, float y, const SkPaint& paint) = 0;
  virtual void drawBitmapRect(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                              const SkPaint& paint, const SkSamplingOptions& sampling) = 0;
  // The bitmap's colours multiplied by the tint's red, green and blue.
  virtual void drawBitmapRectWithTint(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                                      const SkPaint& paint, RGBA_8888 tint,
                                      const SkSamplingOptions& sampling) = 0;
  virtual void drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) = 0;
  virtual void drawCircle(float cx, float cy, float radius, const SkPaint& paint) = 0;
  // The clamped radii; a zero radius draws the rectangle, otherwise a path
  // of four quarter arcs.
  virtual void drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint);
  virtual void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, float x,
                              float y, const SkFont& font, const SkPaint& paint) = 0;
  virtual void drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) = 0;
  // Row order, nine floats.
  virtual void setMatrix(const float m[9]);
  virtual void flush() {}
  virtual void willConcat(const float[9]) {}
  virtual void willSetMatrix(const float[9]) {}
  virtual void drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                           const SkPaint& paint) = 0;
  virtual int prepareShader(SkShader*) { return 0; }

  // Draws only a non-zero sweep over a non-empty oval.
  void drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint);
  void setMatrix(const SkMatrix& m) { setMatrix(m.data()); }
  // Current matrix = current x m.
  void concat(const float m[9]);
  void concat(const SkMatrix& m) { concat(m.data()); }
  void translate(float dx, float dy);
  void scale(float sx, float sy);
  void rotate(float degrees);
  const float* matrix() const { return state_.matrix().data(); }
  const SkMatrix& totalMatrix() const { return state_.matrix(); }
  const SkImageInfo& imageInfo() const { return info_; }

  // Round-rect radii that fit the rectangle: each is clamped to 0 .. half
  // the extent on its axis, then both are scaled by the smaller of the two
  // clamped-to-given ratios so the corner keeps its proportions. Nothing
  // happens when either pointer is null.
  static void clampRoundRectAxes(const SkRect& rect, float* rx, float* ry);

 protected:
  SkMatrix& currentMatrix() { return state_.matrix(); }

  SkImageInfo info_;

 private:
  SkCanvasStateStack ownStack_;
  SkCanvasMatrixState state_;
};

// Replays on a Skia canvas; nothing is rasterised here.
class SkWrappedCanvas : public SkCanvas {
 public:
  explicit SkWrappedCanvas(::SkCanvas* canvas);
  void save() override;
  void restore() override;
  void drawRect(const SkRect& rect, const SkPaint& paint) override;
  void drawPath(const SkPath& path, const SkPaint& paint) override;
  void drawBitmap(const SkBitmap& bitmap, float x, float y, const SkPaint& paint) override;
  void drawBitmapRect(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                      const SkPaint& paint, const SkSamplingOptions& sampling) override;
  void drawBitmapRectWithTint(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                              const SkPaint& paint, RGBA_8888 tint,
                              const SkSamplingOptions& sampling) override;
  void drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) override;
  void drawCircle(float cx, float cy, float radius, const SkPaint& paint) override;
  void drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) override;
  void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, float x,
                      float y, const SkFont& font, const SkPaint& paint) override;
  void drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) override;
  void willConcat(const float m[9]) override;
  void willSetMatrix(const float m[9]) override;
  void drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                   const SkPaint& paint) override;
  ::SkCanvas* skiaCanvas() const { return canvas_; }

 private:
  void syncMatrix();
  ::SkCanvas* canvas_;
};

}  // namespace lumet
