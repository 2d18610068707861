#pragma once

// The Skia engine's canvases: every level of its surface stack is a
// SkiaRecordingCanvas that forwards each call to its target Skia canvas and,
// while a recording is requested, mirrors it onto a picture recorder. The
// SkiaRecorder keeps the pictures of the last frames and saves them merged
// into one serialized picture.

#include <deque>
#include <utility>

#include "gl/gfx.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkPicture.h"
#include "include/core/SkPictureRecorder.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"

class GrDirectContext;

namespace Graphics {

class SkiaCanvas {
 public:
  SkiaCanvas() = default;
  virtual ~SkiaCanvas();
  SkiaCanvas(const SkiaCanvas&) = delete;
  SkiaCanvas& operator=(const SkiaCanvas&) = delete;

  virtual SkCanvas* getSecondaryCanvas() { return nullptr; }
  virtual sk_sp<SkPicture> getPicture() { return nullptr; }
  virtual int begin(SkCanvas* canvas, bool record);
  virtual int begin(SkSurface* surface, bool record);
  virtual int end();
  virtual int save();
  virtual int restore();
  virtual int translate(float x, float y);
  virtual int scale(float x, float y);
  virtual int setMatrix(const SkM44& matrix);
  virtual int resetMatrix();
  // Replaces the pixels with the colour (0xAARRGGBB).
  virtual int clear(SkColor color);
  virtual int drawRect(const SkRect& rect, const SkPaint& paint);
  virtual int drawRRect(const SkRRect& rrect, const SkPaint& paint);
  virtual int drawOval(const SkRect& oval, const SkPaint& paint);
  virtual int drawPath(const SkPath& path, const SkPaint& paint);
  virtual int drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint);
  virtual int drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint);
  virtual int drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                            const SkPaint* paint);
  virtual int drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                            const SkSamplingOptions& sampling, const SkPaint* paint,
                            SkCanvas::SrcRectConstraint constraint);
  virtual int drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[],
                        int count, SkBlendMode mode, const SkSamplingOptions& sampling, const SkRect* cull,
                        const SkPaint* paint);
  virtual int drawTextBlob(const SkTextBlob* blob, float x, float y, const SkPaint& paint);

  SkCanvas* getCanvas() const { return canvas_; }
  // Without a target these report 22 and answer neutrally: save count 0,
  // rejected, empty clip, identity matrix.
  int getSaveCount();
  int restoreToCount(int count);
  int clipIRect(const SkIRect& rect, SkClipOp op);
  int clipRect(const SkRect& rect, SkClipOp op);
  SkRect getLocalClipBounds();
  SkIRect getDeviceClipBounds();
  bool quickReject(const SkRect& rect);
  SkM44 getLocalToDevice();

 protected:
  bool check();

  SkCanvas* canvas_ = nullptr;
  // The surface the canvas came from, kept alive while the canvas is used.
  sk_sp<SkSurface> surface_;
};

class SkiaRecordingCanvas : public SkiaCanvas {
 public:
  SkCanvas* getSecondaryCanvas() override { return secondary_; }
  sk_sp<SkPicture> getPicture() override { return picture_; }
  int begin(SkCanvas* canvas, bool record) override;
  int begin(SkSurface* surface, bool record) override;
  int end() override;
  int save() override;
  int restore() override;
  int translate(float x, float y) override;
  int scale(float x, float y) override;
  int setMatrix(const SkM44& matrix) override;
  int resetMatrix() override;
  int clear(SkColor color) override;
  int drawRect(const SkRect& rect, const SkPaint& paint) override;
  int drawRRect(const SkRRect& rrect, const SkPaint& paint) override;
  int drawOval(const SkRect& oval, const SkPaint& paint) override;
  int drawPath(const SkPath& path, const SkPaint& paint) override;
  int drawArc(const SkRect& oval, float start, float sweep, bool useCenter, const SkPaint& paint) override;
  int drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) override;
  int drawImageRect(const SkImage* image, const SkRect& dst, const SkSamplingOptions& sampling,
                    const SkPaint* paint) override;
  int drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                    const SkPaint* paint, SkCanvas::SrcRectConstraint constraint) override;
  int drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[], int count,
                SkBlendMode mode, const SkSamplingOptions& sampling, const SkRect* cull, const SkPaint* paint) override;
  int drawTextBlob(const SkTextBlob* blob, float x, float y, const SkPaint& paint) override;

 private:
  void startRecording();

  SkPictureRecorder recorder_;
  SkCanvas* secondary_ = nullptr;
  sk_sp<SkPicture> picture_;
};

class SkiaRecorder {
 public:
  int beginRecording(int framesToKeep);
  int endRecording();
  bool isRecording() const { return recording_; }
  int pushFrame(sk_sp<SkPicture> picture, int width, int height);
  // Merges the held frames into one picture and hands its serialized bytes
  // to the writer; the frames are consumed.
  int saveRecording(GrDirectContext* context, gfx_writer_func writer, void* user);
  int getFrameCount() const { return static_cast<int>(pictures_.size()); }

 private:
  int keep_ = 0;
  bool recording_ = false;
  std::deque<sk_sp<SkPicture>> pictures_;
  std::deque<std::pair<int, int>> sizes_;
};

}  // namespace Graphics
