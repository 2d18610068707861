#pragma once

// What a canvas draws into. The canvas keeps matrix, clip and save state and
// hands every drawing call with the current matrix and clips to its device:
// pixels (raster), a picture recording, or nothing.

#include <cairo.h>

#include <functional>
#include <vector>

#include "include/core/SkBlendMode.h"
#include "include/core/SkCanvas.h"
#include "include/core/SkClipOp.h"
#include "include/core/SkColor.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkM44.h"
#include "include/core/SkPaint.h"
#include "include/core/SkPath.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkRSXform.h"
#include "include/core/SkRect.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkTextBlob.h"

class SkImage;
class SkTextBlob;

namespace skstub {

struct ClipEntry {
  SkRect rect;
  SkM44 ctm;
  SkClipOp op;
  bool antiAlias;
};

using Clips = std::vector<ClipEntry>;

// Pixels a raster device draws into: a cairo image surface. When the
// surface's own pixels are not in cairo's layout they stay the pixels of
// record, and the cairo surface is a scratch copy: a change loads the area it
// may touch, is drawn there and stores that area back.
struct RasterBacking {
  cairo_surface_t* surface = nullptr;
  SkPixmap external;
  bool convert = false;
  // Pixels the surface owns in a layout other than cairo's are brought to
  // cairo's before the first draw and back only when they are looked at
  // (externalPixels), not around every draw: `lazy`, and which copy is the
  // current one.
  bool lazy = false;
  bool cairoCurrent = false;
  // Called after each change with the area (device pixels) it may have
  // touched; empty when it touched none.
  std::function<void(const SkIRect&)> changed;

  // Starts a change that touches nothing outside `area` (cut to the pixels).
  cairo_surface_t* begin(const SkIRect& area);
  void end();

  // Pixels the device paints itself, in the surface's own layout, with
  // nothing converted: cairo's (B, G, R, A bytes) or, `swapped`, R, G, B, A
  // bytes, both premultiplied; row `y` at `addr + y * rowBytes`.
  struct Pixels {
    uint8_t* addr = nullptr;
    size_t rowBytes = 0;
    bool swapped = false;
  };
  // Starts such a change, touching nothing outside `area`: false (and
  // nothing started) when the surface's layout is neither, and the change
  // goes through begin and end.
  bool beginPixels(const SkIRect& area, Pixels* out);
  void endPixels();
  // Whether the device can paint the surface's pixels itself (beginPixels).
  bool paintsOwnLayout() const;
  // With pixels the device paints in the other layout than cairo's: a cairo
  // surface over them, for a change cairo draws straight onto them with a
  // source of one colour given it with red and blue swapped (cairo works
  // every colour channel alike), touching nothing outside `area`. Null (and
  // nothing started) for pixels in another layout.
  cairo_surface_t* beginSwapped(const SkIRect& area);
  void endSwapped();
  // Changes that brought pixels to cairo's layout and back, and the pixels
  // they converted: for tests and measurements.
  uint64_t conversions = 0;
  uint64_t convertedPixels = 0;

  RasterBacking() = default;
  RasterBacking(const RasterBacking&) = delete;
  RasterBacking& operator=(const RasterBacking&) = delete;
  ~RasterBacking();
  // With `convert`: the pixels in the external layout, brought up to date.
  const SkPixmap& externalPixels();

  // Pixels only this backing's calls can change (the surface's own, not the
  // caller's): then, after the whole surface is cleared to one value, the
  // area changed since is known, and a clear to that value again need only
  // write there.
  bool owned = false;
  // The whole surface was just set to `pixel` (cairo's layout).
  void clearedTo(uint32_t pixel);
  // The area a clear of the whole surface to `pixel` has to write: all of
  // it unless the last such clear was to the same value.
  SkIRect areaToClear(uint32_t pixel) const;
  // The pixels were handed out, and may be written behind the backing.
  void exposed() { fClearKnown = false; }

 private:
  // Notes `area`, cut to the pixels, as the change's.
  void noteArea(const SkIRect& area);

  SkIRect fArea = SkIRect::MakeEmpty();
  bool fOwnPixels = false;              // the change started by beginPixels writes `external`
  cairo_surface_t* fSwapped = nullptr;  // over `external`, made by the first beginSwapped
  bool fClearKnown = false;
  uint32_t fClearPixel = 0;
  SkIRect fChangedSinceClear = SkIRect::MakeEmpty();
};

// The device pixels that drawing under the clips may touch: the bounds of
// the intersecting clips, one pixel wider, within `bounds`.
SkIRect DrawableArea(const Clips& clips, const SkIRect& bounds);

}  // namespace skstub

class SkDevice {
 public:
  explicit SkDevice(const SkImageInfo& info) : fInfo(info) {}
  virtual ~SkDevice();

  const SkImageInfo& imageInfo() const { return fInfo; }
  SkIRect bounds() const { return fInfo.bounds(); }

  virtual void onSave() {}
  virtual void onRestore() {}
  virtual void onClipRect(const skstub::ClipEntry&) {}

  // `clipBounds` is the clip's device bounds (the canvas computes them).
  virtual void clear(const SkColor4f& color, const skstub::Clips& clips) = 0;
  virtual void drawPaint(const SkPaint& paint, const SkM44& ctm, const skstub::Clips& clips,
                         const SkIRect& clipBounds) = 0;
  virtual void drawPath(const SkPath& path, const SkPaint& paint, const SkM44& ctm, const skstub::Clips& clips,
                        const SkIRect& clipBounds) = 0;
  virtual void drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst,
                             const SkSamplingOptions& sampling, const SkPaint* paint,
                             SkCanvas::SrcRectConstraint constraint, const SkM44& ctm, const skstub::Clips& clips,
                             const SkIRect& clipBounds) = 0;
  virtual void drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[],
                         int count, SkBlendMode mode, const SkSamplingOptions& sampling, const SkPaint* paint,
                         const SkM44& ctm, const skstub::Clips& clips, const SkIRect& clipBounds) = 0;
  virtual void drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint, const SkM44& ctm,
                            const skstub::Clips& clips, const SkIRect& clipBounds) = 0;

 private:
  SkImageInfo fInfo;
};

// Draws nothing.
class SkNoPixelsDevice : public SkDevice {
 public:
  using SkDevice::SkDevice;
  void clear(const SkColor4f&, const skstub::Clips&) override {}
  void drawPaint(const SkPaint&, const SkM44&, const skstub::Clips&, const SkIRect&) override {}
  void drawPath(const SkPath&, const SkPaint&, const SkM44&, const skstub::Clips&, const SkIRect&) override {}
  void drawImageRect(const SkImage*, const SkRect&, const SkRect&, const SkSamplingOptions&, const SkPaint*,
                     SkCanvas::SrcRectConstraint, const SkM44&, const skstub::Clips&, const SkIRect&) override {}
  void drawAtlas(const SkImage*, const SkRSXform[], const SkRect[], const SkColor[], int, SkBlendMode,
                 const SkSamplingOptions&, const SkPaint*, const SkM44&, const skstub::Clips&,
                 const SkIRect&) override {}
  void drawTextBlob(const SkTextBlob*, SkScalar, SkScalar, const SkPaint&, const SkM44&, const skstub::Clips&,
                    const SkIRect&) override {}
};

// Draws into pixels with cairo.
class SkRasterDevice : public SkDevice {
 public:
  SkRasterDevice(const SkImageInfo& info, skstub::RasterBacking* backing) : SkDevice(info), fBacking(backing) {}

  void clear(const SkColor4f& color, const skstub::Clips& clips) override;
  void drawPaint(const SkPaint& paint, const SkM44& ctm, const skstub::Clips& clips,
                 const SkIRect& clipBounds) override;
  void drawPath(const SkPath& path, const SkPaint& paint, const SkM44& ctm, const skstub::Clips& clips,
                const SkIRect& clipBounds) override;
  void drawImageRect(const SkImage* image, const SkRect& src, const SkRect& dst, const SkSamplingOptions& sampling,
                     const SkPaint* paint, SkCanvas::SrcRectConstraint constraint, const SkM44& ctm,
                     const skstub::Clips& clips, const SkIRect& clipBounds) override;
  void drawAtlas(const SkImage* atlas, const SkRSXform xform[], const SkRect tex[], const SkColor colors[], int count,
                 SkBlendMode mode, const SkSamplingOptions& sampling, const SkPaint* paint, const SkM44& ctm,
                 const skstub::Clips& clips, const SkIRect& clipBounds) override;
  void drawTextBlob(const SkTextBlob* blob, SkScalar x, SkScalar y, const SkPaint& paint, const SkM44& ctm,
                    const skstub::Clips& clips, const SkIRect& clipBounds) override;

 private:
  bool DrawColorGlyphs(const SkTextBlob::Run& run, SkScalar x, SkScalar y, const SkPaint& paint, const SkM44& ctm,
                       const skstub::Clips& clips, const SkIRect& clipBounds);

  skstub::RasterBacking* fBacking;
};

class SkCanvasPriv {
 public:
  static std::unique_ptr<SkCanvas> Make(std::unique_ptr<SkDevice> device, SkSurface* surface) {
    return std::unique_ptr<SkCanvas>(new SkCanvas(std::move(device), surface));
  }
  static SkDevice* Device(const SkCanvas& canvas);
};
