#pragma once

#include <cstdint>
#include <mutex>

#include "include/core/SkData.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkMatrix.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSamplingOptions.h"
#include "include/core/SkShader.h"
#include "include/core/SkTileMode.h"

class GrDirectContext;
class GrRecordingContext;

// Immutable pixels. Every image of the stand-in lives in memory, including
// those made from GPU surfaces.
class SkImage : public SkRefCnt {
 public:
  ~SkImage() override;

  const SkImageInfo& imageInfo() const { return fPixmap.info(); }
  int width() const { return fPixmap.width(); }
  int height() const { return fPixmap.height(); }
  SkISize dimensions() const { return fPixmap.dimensions(); }
  SkIRect bounds() const { return fPixmap.bounds(); }
  SkColorType colorType() const { return fPixmap.colorType(); }
  SkAlphaType alphaType() const { return fPixmap.alphaType(); }
  uint32_t uniqueID() const { return fUniqueID; }
  bool isAlphaOnly() const { return colorType() == kAlpha_8_SkColorType; }
  bool isOpaque() const { return imageInfo().isOpaque(); }
  bool isTextureBacked() const { return false; }
  bool isValid(GrRecordingContext*) const { return true; }

  bool peekPixels(SkPixmap* pixmap) const;
  bool readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) const;
  bool readPixels(GrDirectContext* context, const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX,
                  int srcY) const {
    return readPixels(dstInfo, dstPixels, dstRowBytes, srcX, srcY);
  }
  bool readPixels(const SkPixmap& dst, int srcX, int srcY) const;

  sk_sp<SkShader> makeShader(SkTileMode tmx, SkTileMode tmy, const SkSamplingOptions& sampling,
                             const SkMatrix* localMatrix = nullptr) const;
  sk_sp<SkShader> makeShader(const SkSamplingOptions& sampling, const SkMatrix* localMatrix = nullptr) const {
    return makeShader(SkTileMode::kClamp, SkTileMode::kClamp, sampling, localMatrix);
  }
  // A copy that owns its pixels.
  sk_sp<SkImage> makeRasterImage(GrDirectContext* context = nullptr) const;
  sk_sp<SkImage> makeSubset(GrDirectContext* context, const SkIRect& subset) const;

  // The stand-in's drawing form of the image (a cairo surface in
  // premultiplied ARGB32, or A8 for alpha-only images), made on first use.
  void* cairoSurface() const;

 private:
  friend class SkImagePriv;
  using ReleaseProc = void (*)(const void* pixels, void* context);
  SkImage(const SkPixmap& pixmap, sk_sp<SkData> data, ReleaseProc release, void* releaseContext);

  SkPixmap fPixmap;
  sk_sp<SkData> fData;
  ReleaseProc fRelease;
  void* fReleaseContext;
  uint32_t fUniqueID;
  mutable std::mutex fCacheMutex;
  mutable void* fCairo = nullptr;
};

namespace SkImages {
using RasterReleaseProc = void(const void* pixels, void* context);
// Wraps the pixels without copying: they must stay alive and unchanged until
// the image goes away, when `release` (may be null) runs.
sk_sp<SkImage> RasterFromPixmap(const SkPixmap& pixmap, RasterReleaseProc release, void* releaseContext);
sk_sp<SkImage> RasterFromPixmapCopy(const SkPixmap& pixmap);
sk_sp<SkImage> RasterFromData(const SkImageInfo& info, sk_sp<SkData> pixels, size_t rowBytes);
// Decodes a PNG image (null when the data is not one).
sk_sp<SkImage> DeferredFromEncodedData(sk_sp<SkData> encoded);
}  // namespace SkImages
