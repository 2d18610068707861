// The GPU context: one command list of the kit, its submission, and the
// surfaces it draws into.
#include <atomic>
#include <new>

#include "lumet/glyph_cache.h"
#include "lumet/log.h"
#include "lumet/nema.h"

namespace lumet {

namespace {

// Records drawing into one command list, hands that list to the GPU, and tracks which surface the
// list currently targets. Drawing and clip calls on a surface first pass through
// setActiveSurface(), which binds the list and programs destination and clip only when the target
// changes. submit() runs the submit callback and, once it succeeds, unpins the glyph cache.
// Surfaces call back into their context when destroyed, so the context must outlive them. Surface
// ids count up from 1, leaving 0 to mean that no surface is active.
std::atomic<uint32_t> gNextSurfaceId{1};

// Zero or a negative size selects the kit's default list size.
nema_cmdlist_t CreateList(int32_t size) {
  return size < 1 ? nema_cl_create() : nema_cl_create_sized(size);
}

}  // namespace

// --- Surface handle -----------------------------------------------------------

SkSurfaceHandle& SkSurfaceHandle::operator=(SkSurfaceHandle&& o) noexcept {
  if (this != &o) {
    // Destroys the surface held so far before taking over the other one. The allocator moves along
    // with the pointer because reset() must return the block to the allocator it came from;
    // clearing o.surface_ keeps the source from destroying the same surface.
    reset();
    allocator_ = o.allocator_;
    surface_ = o.surface_;
    o.surface_ = nullptr;
  }
  return *this;
}

// The surface was built by placement new, so its destructor is run by hand before the block goes
// back. With no allocator the object is destroyed but its memory is left to whoever provided it. A
// second call does nothing.
void SkSurfaceHandle::reset() {
  if (surface_ == nullptr) return;
  surface_->~SkSurface();
  if (allocator_ != nullptr) allocator_->deallocate(surface_);
  surface_ = nullptr;
}

// --- Context --------------------------------------------------------------------

SkNemaGraphicsContext::SkNemaGraphicsContext(int32_t commandListSize)
    : SkNemaGraphicsContext(&SkNemaGraphicsContext::defaultSubmitFn, commandListSize) {}

SkNemaGraphicsContext::SkNemaGraphicsContext(SubmitFn submit, int32_t commandListSize)
    : SkNemaGraphicsContext(submit, CreateList(commandListSize)) {}

// The context takes over the list and destroys it in its destructor, so the caller must not
// destroy it too. A null callback selects defaultSubmitFn.
SkNemaGraphicsContext::SkNemaGraphicsContext(SubmitFn submit, const nema_cmdlist_t& list)
    : submitFn_(submit != nullptr ? submit : &SkNemaGraphicsContext::defaultSubmitFn), list_(list) {
  (void)reserved_;
  paint_ = nema_vg_paint_create();
}

SkNemaGraphicsContext::~SkNemaGraphicsContext() {
  // Unbinding comes first so that the kit is not left bound to a list that is about to be
  // destroyed.
  if (active_ != nullptr) nema_cl_unbind();
  if (paint_ != nullptr) nema_vg_paint_destroy(paint_);
  nema_cl_destroy(&list_);
}

NEMA_VG_PAINT_HANDLE SkNemaGraphicsContext::createPaint() {
  if (paint_ == nullptr) paint_ = nema_vg_paint_create();
  return paint_;
}

// Can return null, so callers must check. When there is no paint, the recorded commands are
// flushed synchronously and creation is tried once more.
NEMA_VG_PAINT_HANDLE SkNemaGraphicsContext::paint() {
  if (paint_ != nullptr) return paint_;
  LogError("SkNemaCanvas failed to acquire a paint, flushing and retrying");
  submit(SkSubmitType::kSync);
  if (createPaint() == nullptr)
    LogError("SkNemaCanvas failed to acquire a paint, aborting the draw.");
  return paint_;
}

// Returns true when there is an error, not when the state is good.
bool SkNemaGraphicsContext::CheckDriverState(const char* message) {
  const uint32_t gfx = nema_get_error();
  const uint32_t vg = nema_vg_get_error();
  if (gfx == 0 && vg == 0) return false;
  LogError("Nema err: %x. vg_err: %x. %s", static_cast<unsigned>(gfx), static_cast<unsigned>(vg),
           message);
  return true;
}

SkGraphicsContext::SubmitResult SkNemaGraphicsContext::defaultSubmitFn(SkSubmitType,
                                                                       nema_cmdlist_t* list) {
  // Errors raised while recording are logged here but do not stop the submission; only the check
  // after nema_cl_submit() decides success.
  CheckDriverState("Frame may be corrupted.");
  nema_cl_submit(list);
  SubmitResult result{true, true, 0};
  if (CheckDriverState("Frame submission had an error.")) {
    result.success = false;
  } else {
    // Waiting makes complete = true hold on return, and keeps the list from being rewound while
    // the GPU still reads it. After a failed submission there is no wait.
    nema_cl_wait(list);
  }
  nema_cl_rewind(list);
  return result;
}

// An async request is logged and then carried out synchronously, so the callback receives kSync
// either way.
SkGraphicsContext::SubmitResult SkNemaGraphicsContext::submit(SkSubmitType type) {
  if (type == SkSubmitType::kAsync) {
    LogError("LUMET_SUPPORT_ASYNC_RENDERING is required for SkSubmitType::kAsync");
  }
  const SubmitResult result = submitFn_(SkSubmitType::kSync, &list_);
  // On failure the glyph entries stay pinned. They are released only after a completed submission,
  // since until then the GPU may still read their pixels.
  if (!result.success) return result;
  if (!result.complete) AssertFailed("asynchronous GPU completion is not supported");
  GlyphCacheProvider::get().unpinAllEntries();
  return result;
}

void SkNemaGraphicsContext::asyncSubmitComplete(int) {
  AssertFailed("asynchronous GPU completion is not supported");
}

// Returns an empty handle for a misaligned pixel address, too short a row, a null allocator or a
// failed allocation. The bitmap is checked first, so a bad one allocates nothing. The surface
// draws straight into bitmap.pixels, which must outlive it.
SkSurfaceHandle SkNemaGraphicsContext::makeSurface(const SkBitmap& bitmap,
                                                   SkCanvasStateStorage* storage,
                                                   SkAllocator* allocator) {
  if (reinterpret_cast<uintptr_t>(bitmap.pixels) % 8 != 0) {
    LogError("Invalid bitmap pixel address");
    return SkSurfaceHandle{};
  }
  const uint32_t format = NemaConversions::GetNemaTexFormat(bitmap.colorType);
  // A row must hold at least the bytes the kit needs for the width: 100 pixels of RGB565 take 200
  // bytes, so rowBytes of 198 is refused.
  if (bitmap.rowBytes < static_cast<uint32_t>(nema_stride_size(format, 0, bitmap.width))) {
    LogError("Invalid bitmap rowBytes");
    return SkSurfaceHandle{};
  }
  if (allocator == nullptr) return SkSurfaceHandle{};
  void* block =
      allocator->allocate(sizeof(NemaBitmapBackedSurface), alignof(NemaBitmapBackedSurface));
  if (block == nullptr) return SkSurfaceHandle{};
  return SkSurfaceHandle(allocator, new (block) NemaBitmapBackedSurface(bitmap, this, storage));
}

uint32_t SkNemaGraphicsContext::setActiveSurface(SkNemaSurface* surface) {
  if (surface == nullptr) {
    if (active_ != nullptr) nema_cl_unbind();
    active_ = nullptr;
    activeId_ = 0;
    return 0;
  }
  // Comparing ids rather than pointers matters: a new surface may be built at the address of a
  // destroyed one, but it has a different id.
  if (surface->id() == activeId_) return activeId_;
  nema_cl_bind_circular(&list_);
  nema_bind_dst_tex(reinterpret_cast<uintptr_t>(surface->pixels()), surface->imageInfo().width,
                    surface->imageInfo().height, surface->format(), surface->stride());
  // The clip is kit state, not part of the destination, so the surface's stored clip is programmed
  // again on each switch. Sizes are differences: left 10 and right 30 give a width of 20.
  const SkIRect clip = surface->getClipRect();
  nema_set_clip(clip.fLeft, clip.fTop, static_cast<uint32_t>(clip.fRight - clip.fLeft),
                static_cast<uint32_t>(clip.fBottom - clip.fTop));
  active_ = surface;
  activeId_ = surface->id();
  return activeId_;
}

void SkNemaGraphicsContext::releaseSurface(SkNemaSurface* surface) {
  // Surfaces that are not the current target leave the binding alone, so destroying one does not
  // disturb drawing into another.
  if (surface == nullptr || surface != active_) return;
  nema_cl_unbind();
  active_ = nullptr;
  activeId_ = 0;
}

// --- Surfaces -------------------------------------------------------------------

SkNemaSurface::SkNemaSurface()
    : canvas_(SkImageInfo{0, 0, 0, 0}, nullptr, this), id_(gNextSurfaceId++) {}

SkNemaSurface::SkNemaSurface(SkNemaGraphicsContext* context, const SkImageInfo& info,
                             int32_t stride, SkCanvasStateStorage* storage, void* pixels)
    : context_(context),
      stride_(stride),
      pixels_(pixels),
      format_(NemaConversions::GetNemaTexFormat(info.colorType)),
      clip_{0, 0, info.width, info.height},
      canvas_(info, storage, this),
      id_(gNextSurfaceId++) {
  if (storage != nullptr) storage->clear();
}

SkNemaSurface::SkNemaSurface(SkNemaGraphicsContext* context, uint16_t width, uint16_t height,
                             uint32_t format, int32_t stride, SkCanvasStateStorage* storage,
                             void* pixels)
    : SkNemaSurface(context, SkImageInfo{width, height, NemaConversions::GetSkColorType(format), 0},
                    stride, storage, pixels) {
  // Restores the exact format, because the trip through the colour type loses formats that have
  // none: they become colour type 0, which maps back to 0xFFFFFFFF.
  format_ = format;
}

SkNemaSurface::~SkNemaSurface() {
  if (context_ != nullptr) context_->releaseSurface(this);
}

// Null for a surface with zero width or height, such as a default-constructed one.
SkCanvas* SkNemaSurface::getCanvas() {
  const SkImageInfo& info = canvas_.imageInfo();
  return info.width != 0 && info.height != 0 ? &canvas_ : nullptr;
}

void SkNemaSurface::clear(RGBA_8888 color) {
  if (context_ == nullptr) return;
  context_->setActiveSurface(this);
  // Red sits in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red.
  nema_clear(nema_rgba(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24));
}

void SkNemaSurface::clear(const SkIRect& rect, RGBA_8888 color) {
  if (context_ == nullptr) return;
  context_->setActiveSurface(this);
  nema_set_raster_color(
      nema_rgba(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24));
  // Source blending overwrites the pixels, alpha included, so a transparent colour erases the
  // rectangle instead of leaving it unchanged.
  nema_set_blend(NEMA_BL_SRC, NEMA_TEX0, NEMA_NOTEX, NEMA_NOTEX);
  nema_raster_rect(rect.fLeft, rect.fTop, rect.fRight - rect.fLeft, rect.fBottom - rect.fTop);
}

void SkNemaSurface::setClipRect(const SkIRect* rect) {
  if (context_ == nullptr) return;
  context_->setActiveSurface(this);
  const SkImageInfo& info = canvas_.imageInfo();
  // A null rect restores the full surface. The clip is stored as well as programmed, because
  // setActiveSurface() reads it back on the next switch and returns early, without touching the
  // clip, when this surface is already active.
  clip_ = rect != nullptr ? *rect : SkIRect{0, 0, info.width, info.height};
  nema_set_clip(clip_.fLeft, clip_.fTop, static_cast<uint32_t>(clip_.fRight - clip_.fLeft),
                static_cast<uint32_t>(clip_.fBottom - clip_.fTop));
}

NemaBitmapBackedSurface::NemaBitmapBackedSurface(const SkBitmap& bitmap,
                                                 SkNemaGraphicsContext* context,
                                                 SkCanvasStateStorage* storage)
    : SkNemaSurface(context,
                    SkImageInfo{bitmap.width, bitmap.height, bitmap.colorType, bitmap.alphaType},
                    static_cast<int32_t>(bitmap.rowBytes), storage, bitmap.pixels) {}

}  // namespace lumet
