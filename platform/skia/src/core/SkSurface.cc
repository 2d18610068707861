// Surfaces: raster surfaces over their own or the caller's pixels, GL render
// targets and hardware buffers.
#include "include/core/SkSurface.h"

#include <android/hardware_buffer.h>
#include <pathroot/pathroot.h>

#include <limits>

#include "include/gpu/GrBackendSurface.h"
#include "src/core/SkPixelsPriv.h"
#include "src/core/SkSurfacePriv.h"
#include "src/gpu/GrContextPriv.h"

namespace {

// Hardware buffers come with the binder library, which finds the path root
// in its program: every program with surfaces carries one.
[[gnu::used]] std::string (*const kProgramRoot)() = &vek::pathroot::Root;

// At four bytes a pixel the largest surface has rows of 65536 bytes and takes 1 GiB in total,
// which still fits a signed 32-bit int.
constexpr int kMaxDimension = 16384;
constexpr GrGLenum kGL_RGBA8 = 0x8058;

// The gate that the factories below pass before any cairo surface is made. An unknown alpha type
// is accepted only for colour types that have no alpha to interpret.
bool ValidLayout(const SkImageInfo& info) {
  if (info.width() <= 0 || info.height() <= 0 || info.width() > kMaxDimension || info.height() > kMaxDimension) {
    return false;
  }
  if (!skstub::IsSupported(info.colorType())) return false;
  return info.alphaType() != kUnknown_SkAlphaType || SkColorTypeIsAlwaysOpaque(info.colorType());
}

}  // namespace

class SkSurfacePriv {
 public:
  static sk_sp<SkSurface> Make(std::unique_ptr<SkSurface::Impl> impl) {
    SkSurface::Impl* raw = impl.get();
    sk_sp<SkSurface> surface(new SkSurface(std::move(impl)));
    // The callback keeps a plain pointer, since a counted reference to the surface from inside its
    // own Impl would be a cycle that keeps it alive. The pointer stays good because moving the
    // unique_ptr does not move the Impl, and the backing that holds the callback is part of that
    // Impl. The generation goes up even for an empty area, while damage is recorded only for
    // render targets.
    raw->backing.changed = [raw](const SkIRect& area) {
      ++raw->generation;
      if (raw->renderTarget && !area.isEmpty()) raw->markDirty(area);
    };
    // The canvas comes last because it needs the finished surface as well as the backing. Its
    // device keeps working on this backing, so ~Impl() drops the canvas before the cairo surface.
    raw->canvas = SkCanvasPriv::Make(std::make_unique<SkRasterDevice>(raw->info, &raw->backing), surface.get());
    return surface;
  }

  // A surface over pixels in the given layout: cairo draws into them directly
  // when they are in its layout, else into its own copy.
  static sk_sp<SkSurface> OverPixels(const SkImageInfo& info, void* pixels, size_t rowBytes, sk_sp<SkData> storage) {
    // A non-null storage means that the surface owns the pixels and keeps them alive. With null
    // they belong to the caller and must outlive the surface.
    auto impl = std::make_unique<SkSurface::Impl>();
    impl->info = info;
    impl->storage = std::move(storage);
    // Cairo's ARGB32 is premultiplied and, on a little-endian machine, lies in memory as B, G, R,
    // A. Cairo also wants a stride that is a multiple of 4 and fits an int. An A8 bitmap 5 pixels
    // wide with 5-byte rows therefore takes the copying path, while with 8-byte rows it is drawn
    // in place.
    bool native = ((info.colorType() == kBGRA_8888_SkColorType && info.alphaType() == kPremul_SkAlphaType) ||
                   info.colorType() == kAlpha_8_SkColorType) &&
                  rowBytes % 4 == 0 && rowBytes <= static_cast<size_t>(std::numeric_limits<int>::max());
    if (native) {
      impl->backing.surface = cairo_image_surface_create_for_data(
          static_cast<unsigned char*>(pixels),
          info.colorType() == kAlpha_8_SkColorType ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32, info.width(), info.height(),
          static_cast<int>(rowBytes));
    } else {
      impl->backing.surface =
          cairo_image_surface_create(info.colorType() == kAlpha_8_SkColorType ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_ARGB32,
                                     info.width(), info.height());
      impl->backing.external = SkPixmap(info, pixels, rowBytes);
      impl->backing.convert = true;
      // Pixels of the surface's own are seen only through its calls: brought
      // to cairo's layout whole before its first draw and back when looked
      // at. But premultiplied RGBA ones the device paints itself, and only
      // what cairo draws is converted, around each of its draws.
      impl->backing.lazy = impl->storage != nullptr;
      if (info.colorType() == kRGBA_8888_SkColorType && info.alphaType() == kPremul_SkAlphaType) {
        impl->backing.lazy = false;
      }
    }
    impl->backing.owned = impl->storage != nullptr;
    // Cairo reports failure through an error surface and not through null, hence the status check.
    // Returning here destroys impl, which disposes of that surface and of the storage.
    if (cairo_surface_status(impl->backing.surface) != CAIRO_STATUS_SUCCESS) return nullptr;
    if (impl->backing.convert && impl->backing.lazy) {
      impl->backing.begin(info.bounds());
      cairo_surface_flush(impl->backing.surface);
    }
    return Make(std::move(impl));
  }
};

// The order matters. The context lets go of a render target while it is still whole, and the
// canvas goes before the surface it draws on. The hardware buffer is unlocked last because the
// backing refers to its mapped memory until then. A surface that merely carries a context, as
// makeSurface() produces, was not attached and so is not detached.
SkSurface::Impl::~Impl() {
  if (renderTarget && context) GrContextPriv::Detach(context.get(), this);
  canvas.reset();
  if (backing.surface != nullptr) cairo_surface_destroy(backing.surface);
  if (hardwareBuffer != nullptr) {
    AHardwareBuffer_unlock(hardwareBuffer, nullptr);
    AHardwareBuffer_release(hardwareBuffer);
  }
}

// Gives a view of the pixels and not a copy, so it must not outlive the surface. On the cairo path
// the flush completes pending drawing before the memory is read directly.
SkPixmap SkSurface::Impl::currentPixels() {
  if (backing.convert) return backing.externalPixels();
  backing.exposed();
  cairo_surface_flush(backing.surface);
  return skstub::CairoPixmap(backing.surface);
}

SkSurface::SkSurface(std::unique_ptr<Impl> impl) : fImpl(std::move(impl)) {}
SkSurface::~SkSurface() = default;

int SkSurface::width() const { return fImpl->info.width(); }
int SkSurface::height() const { return fImpl->info.height(); }
SkImageInfo SkSurface::imageInfo() const { return fImpl->info; }
const SkSurfaceProps& SkSurface::props() const { return fImpl->props; }
uint32_t SkSurface::generationID() const { return fImpl->generation; }
GrRecordingContext* SkSurface::recordingContext() const { return fImpl->context.get(); }
SkCanvas* SkSurface::getCanvas() { return fImpl->canvas.get(); }

// The result is a raster surface even when this one is a render target. It takes over the context
// only so that recordingContext() gives the same answer.
sk_sp<SkSurface> SkSurface::makeSurface(const SkImageInfo& info) {
  sk_sp<SkSurface> surface = SkSurfaces::Raster(info, 0, &fImpl->props);
  if (surface) surface->fImpl->context = fImpl->context;
  return surface;
}

sk_sp<SkImage> SkSurface::makeImageSnapshot() { return makeImageSnapshot(fImpl->info.bounds()); }

// Copies the pixels, so later drawing does not show in the image. Bounds are cut to the surface:
// (-10, -10, 20, 20) on a 100 by 100 surface gives a 20 by 20 image whose origin is the surface's
// (0, 0). Bounds wholly outside give null.
sk_sp<SkImage> SkSurface::makeImageSnapshot(const SkIRect& bounds) {
  SkIRect area = bounds;
  if (!area.intersect(fImpl->info.bounds())) return nullptr;
  SkPixmap pixels = fImpl->currentPixels();
  SkImageInfo info = fImpl->info.makeWH(area.width(), area.height());
  size_t rowBytes = info.minRowBytes();
  sk_sp<SkData> data = SkData::MakeUninitialized(info.computeByteSize(rowBytes));
  if (!data || !pixels.readPixels(SkPixmap(info, data->writable_data(), rowBytes), area.fLeft, area.fTop)) {
    return nullptr;
  }
  return SkImages::RasterFromData(info, std::move(data), rowBytes);
}

bool SkSurface::peekPixels(SkPixmap* pixmap) {
  if (fImpl->renderTarget) return false;
  *pixmap = fImpl->currentPixels();
  return true;
}

// Works for render targets too, where peekPixels() refuses, because it reads the CPU copy and not
// the framebuffer.
bool SkSurface::readPixels(const SkPixmap& dst, int srcX, int srcY) {
  return fImpl->currentPixels().readPixels(dst, srcX, srcY);
}

void SkSurface::writePixels(const SkPixmap& src, int dstX, int dstY) {
  // Clips the source rectangle to the surface. A 10 by 10 source at (-3, 2) on a larger surface
  // leaves the area (0, 2, 7, 12), and the copy below then starts at (3, 0) in the source.
  SkIRect area = SkIRect::MakeXYWH(dstX, dstY, src.width(), src.height());
  if (!area.intersect(fImpl->info.bounds())) return;
  cairo_surface_t* target = fImpl->backing.begin(area);
  // Pixels are written behind cairo's back, so it must finish its own drawing first and be told
  // afterwards, through mark_dirty, that the memory changed. The writing stays between the
  // backing's begin() and end().
  cairo_surface_flush(target);
  SkPixmap all = skstub::CairoPixmap(target);
  SkPixmap part(all.info().makeWH(area.width(), area.height()), all.addr(area.fLeft, area.fTop), all.rowBytes());
  src.readPixels(part, area.fLeft - dstX, area.fTop - dstY);
  cairo_surface_mark_dirty(target);
  fImpl->backing.end();
}

namespace SkSurfaces {

sk_sp<SkSurface> Raster(const SkImageInfo& info, size_t rowBytes, const SkSurfaceProps* props) {
  if (!ValidLayout(info)) return nullptr;
  // Rounding up to 4 bytes meets cairo's stride rule, so a 5-pixel A8 surface gets 8-byte rows and
  // OverPixels() can draw into them directly.
  if (rowBytes == 0) rowBytes = (info.minRowBytes() + 3) & ~static_cast<size_t>(3);
  if (!info.validRowBytes(rowBytes)) return nullptr;
  sk_sp<SkData> storage = SkData::MakeZeroInitialized(info.computeByteSize(rowBytes));
  if (!storage) return nullptr;
  // The address is taken before storage is moved into the call; afterwards the local pointer is
  // empty.
  void* pixels = storage->writable_data();
  sk_sp<SkSurface> surface = SkSurfacePriv::OverPixels(info, pixels, rowBytes, std::move(storage));
  if (surface && props != nullptr) surface->impl()->props = *props;
  return surface;
}

sk_sp<SkSurface> WrapPixels(const SkImageInfo& info, void* pixels, size_t rowBytes, const SkSurfaceProps* props) {
  if (pixels == nullptr || !ValidLayout(info) || !info.validRowBytes(rowBytes)) return nullptr;
  sk_sp<SkSurface> surface = SkSurfacePriv::OverPixels(info, pixels, rowBytes, nullptr);
  if (surface && props != nullptr) surface->impl()->props = *props;
  return surface;
}

sk_sp<SkSurface> WrapPixels(const SkPixmap& pixmap, const SkSurfaceProps* props) {
  return WrapPixels(pixmap.info(), pixmap.writable_addr(), pixmap.rowBytes(), props);
}

sk_sp<SkSurface> WrapBackendRenderTarget(GrRecordingContext* recording, const GrBackendRenderTarget& target,
                                         GrSurfaceOrigin origin, SkColorType colorType, sk_sp<SkColorSpace>,
                                         const SkSurfaceProps* props) {
  GrDirectContext* context = recording != nullptr ? recording->asDirectContext() : nullptr;
  // Drawing happens in a cairo surface on the CPU, which the context's flush later uploads. That
  // needs a live direct context and a single-sampled RGBA8 framebuffer; anything else gives null.
  GrGLFramebufferInfo fb;
  if (context == nullptr || context->abandoned() || !target.getGLFramebufferInfo(&fb)) return nullptr;
  if (target.sampleCnt() > 1 || colorType != kRGBA_8888_SkColorType || fb.fFormat != kGL_RGBA8) return nullptr;
  SkImageInfo info = SkImageInfo::Make(target.width(), target.height(), kRGBA_8888_SkColorType, kPremul_SkAlphaType);
  if (!ValidLayout(info)) return nullptr;
  auto impl = std::make_unique<SkSurface::Impl>();
  impl->info = info;
  if (props != nullptr) impl->props = *props;
  impl->backing.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, info.width(), info.height());
  if (cairo_surface_status(impl->backing.surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  impl->context = sk_ref_sp(context);
  impl->renderTarget = true;
  impl->fbo = fb.fFBOID;
  impl->framebufferKeeps = fb.fKeepsContents;
  impl->bottomLeft = origin == kBottomLeft_GrSurfaceOrigin;
  // Start from what the framebuffer holds.
  cairo_surface_flush(impl->backing.surface);
  // This runs before Make() installs the change callback, so the initial contents count neither as
  // damage to upload nor as a new generation.
  GrContextPriv::ReadFramebuffer(context, impl->fbo, impl->bottomLeft, skstub::CairoPixmap(impl->backing.surface));
  cairo_surface_mark_dirty(impl->backing.surface);
  SkSurface::Impl* raw = impl.get();
  sk_sp<SkSurface> surface = SkSurfacePriv::Make(std::move(impl));
  // Attached only once the surface is complete; ~Impl() makes the matching Detach() call with the
  // same pointer.
  GrContextPriv::Attach(context, raw);
  return surface;
}

sk_sp<SkSurface> WrapAndroidHardwareBuffer(GrDirectContext* context, AHardwareBuffer* buffer, GrSurfaceOrigin origin,
                                           sk_sp<SkColorSpace>, const SkSurfaceProps* props) {
  if (context == nullptr || context->abandoned() || buffer == nullptr) return nullptr;
  // The buffer's rows are in memory order; a bottom-left origin is not
  // offered for CPU-backed buffers.
  if (origin != kTopLeft_GrSurfaceOrigin) return nullptr;
  AHardwareBuffer_Desc desc;
  AHardwareBuffer_describe(buffer, &desc);
  SkColorType ct;
  if (desc.format == AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM) {
    ct = kRGBA_8888_SkColorType;
  } else if (desc.format == AHARDWAREBUFFER_FORMAT_R8G8B8X8_UNORM) {
    ct = kRGB_888x_SkColorType;
  } else {
    return nullptr;
  }
  // The sizes are compared as unsigned values before the casts to int below, so a huge width
  // cannot turn negative and slip through.
  if (desc.layers != 1 || desc.width > static_cast<uint32_t>(kMaxDimension) ||
      desc.height > static_cast<uint32_t>(kMaxDimension) || desc.stride < desc.width) {
    return nullptr;
  }
  SkImageInfo info =
      SkImageInfo::Make(static_cast<int>(desc.width), static_cast<int>(desc.height), ct, kPremul_SkAlphaType);
  if (!ValidLayout(info)) return nullptr;
  void* pixels = nullptr;
  uint64_t usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  // The lock covers the whole buffer, waits on no fence and is held for the surface's whole life,
  // since the address is valid only while locked.
  if (AHardwareBuffer_lock(buffer, usage, -1, nullptr, &pixels) != 0 || pixels == nullptr) return nullptr;
  // The surface takes its own reference, so the caller may release theirs. The stride counts
  // pixels, hence the factor 4 below: a stride of 112 means rows of 448 bytes.
  AHardwareBuffer_acquire(buffer);
  sk_sp<SkSurface> surface = SkSurfacePriv::OverPixels(info, pixels, static_cast<size_t>(desc.stride) * 4, nullptr);
  if (!surface) {
    // The Impl has not been given the buffer yet, so its destructor did not undo the lock and the
    // reference. Once hardwareBuffer is set, ~Impl() does both.
    AHardwareBuffer_unlock(buffer, nullptr);
    AHardwareBuffer_release(buffer);
    return nullptr;
  }
  surface->impl()->hardwareBuffer = buffer;
  surface->impl()->context = sk_ref_sp(context);
  if (props != nullptr) surface->impl()->props = *props;
  return surface;
}

}  // namespace SkSurfaces
