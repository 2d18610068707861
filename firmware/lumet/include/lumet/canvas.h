#pragma once

// The renderer's abstract canvas and, on the application processor, the
// canvas that replays every call on a Skia canvas.

#include <stddef.h>
#include <stdint.h>

#include "lumet/font.h"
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

class SkCanvas {
 public:
  explicit SkCanvas(const SkImageInfo& info) : info_(info) {}
  virtual ~SkCanvas() = default;
  virtual void save() = 0;
  virtual void restore() = 0;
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
  virtual void drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) = 0;
  virtual void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, float x,
                              float y, const SkFont& font, const SkPaint& paint) = 0;
  virtual void drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) = 0;
  // Row order, nine floats.
  virtual void setMatrix(const float m[9]);
  virtual void flush() {}
  virtual void onBeforeTransform(const float[9]) {}
  virtual void onBeforeSetMatrix(const float[9]) {}
  virtual void drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                           const SkPaint& paint) = 0;
  virtual int prepareShader(SkShader*) { return 0; }

  // Draws only a non-zero sweep over a non-empty oval.
  void drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint);
  // Current matrix = current x m.
  void concat(const float m[9]);
  void translate(float dx, float dy);
  const float* matrix() const { return matrix_; }
  const SkImageInfo& imageInfo() const { return info_; }

 protected:
  SkImageInfo info_;
  float matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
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
  void onBeforeTransform(const float m[9]) override;
  void onBeforeSetMatrix(const float m[9]) override;
  void drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                   const SkPaint& paint) override;
  ::SkCanvas* skiaCanvas() const { return canvas_; }

 private:
  void syncMatrix();
  ::SkCanvas* canvas_;
};

}  // namespace lumet
