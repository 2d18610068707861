#pragma once

#include <memory>

#include "include/core/SkImage.h"
#include "include/core/SkImageInfo.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkRefCnt.h"
#include "include/core/SkSurfaceProps.h"
#include "include/gpu/GrTypes.h"

class SkCanvas;
class GrBackendRenderTarget;
class GrDirectContext;
class GrRecordingContext;
typedef struct AHardwareBuffer AHardwareBuffer;

// Pixels with a canvas that draws into them. Raster surfaces draw straight
// into memory; a surface over a GL render target keeps its pixels in memory
// too and its context's flush puts them into the framebuffer.
class SkSurface : public SkRefCnt {
 public:
  ~SkSurface() override;

  int width() const;
  int height() const;
  SkImageInfo imageInfo() const;
  const SkSurfaceProps& props() const;
  // Changes whenever the pixels may have changed.
  uint32_t generationID() const;
  GrRecordingContext* recordingContext() const;

  SkCanvas* getCanvas();
  // A compatible surface: on the same GPU context when this one has one.
  sk_sp<SkSurface> makeSurface(const SkImageInfo& info);
  sk_sp<SkSurface> makeSurface(int width, int height) { return makeSurface(imageInfo().makeWH(width, height)); }
  sk_sp<SkImage> makeImageSnapshot();
  sk_sp<SkImage> makeImageSnapshot(const SkIRect& bounds);

  bool peekPixels(SkPixmap* pixmap);
  bool readPixels(const SkPixmap& dst, int srcX, int srcY);
  bool readPixels(const SkImageInfo& dstInfo, void* dstPixels, size_t dstRowBytes, int srcX, int srcY) {
    return readPixels(SkPixmap(dstInfo, dstPixels, dstRowBytes), srcX, srcY);
  }
  void writePixels(const SkPixmap& src, int dstX, int dstY);

  struct Impl;
  Impl* impl() const { return fImpl.get(); }

 private:
  friend class SkSurfacePriv;
  explicit SkSurface(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> fImpl;
};

namespace SkSurfaces {
// A surface with pixels of its own (zeroed). Null for an empty or
// unsupported layout.
sk_sp<SkSurface> Raster(const SkImageInfo& info, size_t rowBytes = 0, const SkSurfaceProps* props = nullptr);
// A surface drawing into the caller's pixels.
sk_sp<SkSurface> WrapPixels(const SkImageInfo& info, void* pixels, size_t rowBytes,
                            const SkSurfaceProps* props = nullptr);
sk_sp<SkSurface> WrapPixels(const SkPixmap& pixmap, const SkSurfaceProps* props = nullptr);
// A surface over a GL framebuffer of the context. Only RGBA 8888 targets
// without multisampling are taken. The framebuffer's pixels are read once
// when the surface is made.
sk_sp<SkSurface> WrapBackendRenderTarget(GrRecordingContext* context, const GrBackendRenderTarget& target,
                                         GrSurfaceOrigin origin, SkColorType colorType, sk_sp<SkColorSpace> colorSpace,
                                         const SkSurfaceProps* props);
// A surface drawing into a hardware buffer (RGBA 8888 or RGBX 8888); the
// buffer stays locked for the CPU while the surface exists.
sk_sp<SkSurface> WrapAndroidHardwareBuffer(GrDirectContext* context, AHardwareBuffer* buffer, GrSurfaceOrigin origin,
                                           sk_sp<SkColorSpace> colorSpace, const SkSurfaceProps* props);
}  // namespace SkSurfaces
