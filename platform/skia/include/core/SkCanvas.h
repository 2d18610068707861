#pragma once

#include <memory>

#include "include/core/SkBlendMode.h"
#include "include/core/SkClipOp.h"
#include "include/core/SkColor.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkM44.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "include/core/SkRRect.h"
#include "include/core/SkRSXform.h"
#include "include/core/SkRect.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkSurfaceProps.h"

class SkImage;
class SkPicture;
class SkSurface;
class SkTextBlob;
class SkDevice;
class SkFont;
enum class SkTextEncoding;

// Draws into a device: a surface's pixels, a picture recording, or nothing
// (a canvas without pixels keeps its matrix, clip and save state only).
// The matrix is 4x4; shapes are drawn with its affine part, and points are
// projected when it has perspective.
class SkCanvas {
 public:
  enum SrcRectConstraint { kStrict_SrcRectConstraint, kFast_SrcRectConstraint };

  // A canvas without pixels of the given size.
  SkCanvas(int width, int height, const SkSurfaceProps* props = nullptr);
  virtual ~SkCanvas();
  SkCanvas(const SkCanvas&) = delete;
  SkCanvas& operator=(const SkCanvas&) = delete;

  SkImageInfo imageInfo() const;
  SkISize getBaseLayerSize() const;
  SkSurface* getSurface() const;
  sk_sp<SkSurface> makeSurface(const SkImageInfo& info, const SkSurfaceProps* props = nullptr);
  bool readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY);

  // Save stack: the count starts at 1; save() returns the count before it.
  int save();
  void restore();
  int getSaveCount() const;
  void restoreToCount(int saveCount);

  void translate(SkScalar dx, SkScalar dy);
  void scale(SkScalar sx, SkScalar sy);
  void rotate(SkScalar degrees);
  void rotate(SkScalar degrees, SkScalar px, SkScalar py);
  void skew(SkScalar sx, SkScalar sy);
  void concat(const SkMatrix& matrix);
  void concat(const SkM44& matrix);
  void setMatrix(const SkM44& matrix);
  void setMatrix(const SkMatrix& matrix) { setMatrix(SkM44(matrix)); }
  void resetMatrix();
  SkM44 getLocalToDevice() const;
  SkMatrix getTotalMatrix() const { return getLocalToDevice().asM33(); }

  void clipRect(const SkRect& rect, SkClipOp op, bool doAntiAlias);
  void clipRect(const SkRect& rect, bool doAntiAlias = false) { clipRect(rect, SkClipOp::kIntersect, doAntiAlias); }
  void clipIRect(const SkIRect& rect, SkClipOp op = SkClipOp::kIntersect) { clipRect(SkRect::Make(rect), op, false); }
  // The clip in local coordinates (its device bounds mapped back, outset by
  // one pixel for anti-aliasing); empty when the matrix cannot be inverted.
  SkRect getLocalClipBounds() const;
  SkIRect getDeviceClipBounds() const;
  bool getLocalClipBounds(SkRect* bounds) const;
  bool getDeviceClipBounds(SkIRect* bounds) const;
  bool isClipEmpty() const;
  // True when the rectangle surely lies outside the clip.
  bool quickReject(const SkRect& rect) const;

  // Replaces the pixels inside the clip, ignoring the matrix.
  void clear(SkColor color) { clear(SkColor4f::FromColor(color)); }
  void clear(const SkColor4f& color);
  void drawColor(SkColor color, SkBlendMode mode = SkBlendMode::kSrcOver);
  void drawColor(const SkColor4f& color, SkBlendMode mode = SkBlendMode::kSrcOver);
  void drawPaint(const SkPaint& paint);
  void drawRect(const SkRect& rect, const SkPaint& paint);
  void drawIRect(const SkIRect& rect, const SkPaint& paint) { drawRect(SkRect::Make(rect), paint); }
  void drawRRect(const SkRRect& rrect, const SkPaint& paint);
  void drawOval(const SkRect& oval, const SkPaint& paint);
  void drawCircle(SkScalar cx, SkScalar cy, SkScalar radius, const SkPaint& paint);
  void drawArc(const SkRect& oval, SkScalar startAngle, SkScalar sweepAngle, bool useCenter, const SkPaint& paint);
  // Always stroked, whatever the paint's style.
  void drawLine(SkScalar x0, SkScalar y0, SkScalar x1, SkScalar y1, const SkPaint& paint);
  void drawLine(SkPoint p0, SkPoint p1, const SkPaint& paint) { drawLine(p0.fX, p0.fY, p1.fX, p1.fY, paint); }
  void drawPath(const SkPath& path, const SkPaint& paint);

  void drawImage(const SkImage* image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling = {},
                 const SkPaint* paint = nullptr);
  void drawImage(const sk_sp<SkImage>& image, SkScalar x, SkScalar y, const SkSamplingOptions& sampling = {},
                 const SkPaint* paint = nullptr) {
    drawImage(image.get(), x, y, sampling, paint);
  }
  void drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint* paint = nullptr);
  void drawImageRect(const sk_sp<SkImage>& image, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint* paint = nullptr) {
    drawImageRect(image.get(), dst, sampling, paint);
  }
  // Alpha-only images are drawn as a mask of the paint's colour or shader.
  void drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint* paint, SrcRectConstraint constraint);
  void drawImageRect(const sk_sp<SkImage>& image, const SkRect& src, const SkRect& dst,
                     const SkSamplingOptions& sampling, const SkPaint* paint, SrcRectConstraint constraint) {
    drawImageRect(image.get(), src, dst, sampling, paint, constraint);
  }
  // Sprites `tex` of the atlas placed by `xform`; with colours, each colour
  // (source) is blended with its sprite (destination) by `mode` first.
  void drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[], int count,
                 SkBlendMode mode, const SkSamplingOptions& sampling, const SkRect* cullRect, const SkPaint* paint);
  void drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint);
  // The text's glyphs one after the other from (x, y) on the baseline, each
  // moved on by its advance.
  void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, SkScalar x, SkScalar y,
                      const SkFont& font, const SkPaint& paint);
  void drawTextBlob(const sk_sp<SkTextBlob>& blob, SkScalar x, SkScalar y, const SkPaint& paint) {
    drawTextBlob(blob.get(), x, y, paint);
  }
  // Plays the picture back clipped to its bounds.
  void drawPicture(const SkPicture* picture, const SkMatrix* matrix = nullptr, const SkPaint* paint = nullptr);
  void drawPicture(const sk_sp<SkPicture>& picture) { drawPicture(picture.get()); }

  struct State;

 protected:
  friend class SkCanvasPriv;
  SkCanvas(std::unique_ptr<SkDevice> device, SkSurface* surface);

 private:
  std::unique_ptr<State> fState;
};
