// The Skia engine: assets, surface stack, render and execute cycles,
// transforms and frame recording.
#include "gl/gfx_engine_skia.h"
#include "lumet/canvas.h"

#include <GLES2/gl2.h>
#include <limits.h>

#include "include/core/SkCanvas.h"
#include "include/core/SkM44.h"
#include "include/gpu/GrDirectContext.h"
#include "log/log.h"

// Keeps textures, surfaces and particle systems in slot tables, and runs drawing callbacks against
// a stack of canvases that sits on those surfaces. A cycle starts in render, which draws to the
// system surface or a surface asset, or in execute, which runs the same kind of callback on a
// canvas without pixels. Both need state_ to be idle and put it back to idle at the end, so cycles
// do not nest. Within a cycle the transform calls work on the canvas in use, while pushSurface and
// popSurface change which one that is. When recording is on, each rendered frame also leaves a
// picture with the recorder.
extern "C" void gfx_engine_skia_function(void) {}

namespace {

constexpr float kPi = 3.1415927f;

// createTexture treats these three type values alike: all give a drawable surface without initial
// pixels.
bool IsSurfaceType(int type) {
  return type == GfxTextureTypeSurface || type == GfxTextureTypeSurfaceAlt || type == GfxTextureTypeSurfaceOther;
}

// An unknown format means RGBA when something is created, but stays unknown when pixels are read
// back, so that copyTexture fails instead of guessing a layout.
SkColorType ColorType(int format, bool unknownIsRgba) {
  switch (format) {
    case GfxColorFormatUnknown:
      return unknownIsRgba ? kRGBA_8888_SkColorType : kUnknown_SkColorType;
    case GfxColorFormatA8:
      return kAlpha_8_SkColorType;
    case GfxColorFormatRGBA32:
      return kRGBA_8888_SkColorType;
    case GfxColorFormatBGRA32:
      return kBGRA_8888_SkColorType;
    case GfxColorFormatRGB565:
      return kRGB_565_SkColorType;
    case GfxColorFormatARGB4444:
      return kARGB_4444_SkColorType;
    default:
      return kUnknown_SkColorType;
  }
}

// Any alpha format other than direct counts as premultiplied here, which is the reverse of the
// default in copyTexture.
SkImageInfo ImageInfo(int width, int height, GfxTextureFormat format) {
  SkAlphaType at = format.alpha == GfxAlphaFormatDirect ? kUnpremul_SkAlphaType : kPremul_SkAlphaType;
  return SkImageInfo::Make(width, height, ColorType(format.color, true), at);
}

// The sum is formed in 64 bits because signed int overflow is undefined. For example, 10 + INT_MAX
// gives INT_MAX.
int SaturatingAdd(int a, int b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}

// Turns a 0..1 channel into 0..255 by truncation, so 0.5 becomes 127.5 and then 127. The negated
// test also sends NaN to 0; converting NaN or an out-of-range float to an integer would be
// undefined.
uint32_t Channel(float v) {
  float c = v * 255.0f;
  if (!(c > 0)) return 0;
  if (c > 255) return 255;
  return static_cast<uint32_t>(c);
}

// The system surface has no slot in the tables, so isAssetValid rejects it and render has to
// recognise it by this test first.
bool IsSystemTarget(const Graphics::Asset& asset) {
  return asset.kind == kGfxAssetSystemSurface && asset.engineId == GfxIdSystem;
}

}  // namespace

// Open canvases are ended first, while the surfaces they draw on still exist. The particle slots
// get the engine passed in, so they are cleared here, before the members are destroyed.
GfxEngineSkia::~GfxEngineSkia() {
  popAll();
  executeCanvas_.reset();
  particles_.resetAll(this);
}

// ---------------------------------------------------------------------------
// Activation and stores

int GfxEngineSkia::activate() { return gfxengine::activate(); }

// The assets are released before the base class deactivates, while the engine is still active.
int GfxEngineSkia::deactivate() {
  reset();
  return gfxengine::deactivate();
}

// Empties all three asset tables. The surface stack is left alone, so canvases that are still
// pushed stay pushed.
int GfxEngineSkia::reset() {
  textures_.resetAll(this);
  surfaces_.resetAll(this);
  particles_.resetAll(this);
  return 0;
}

// Checks formats for pixel textures only. Unknown colour is refused here although ImageInfo would
// read it as RGBA; that mapping therefore only serves surfaces, which createTexture does not pass
// through this check.
bool GfxEngineSkia::isSupportedFormat(GfxTextureFormat format) {
  switch (format.color) {
    case GfxColorFormatA8:
    case GfxColorFormatRGBA32:
    case GfxColorFormatBGRA32:
    case GfxColorFormatRGB565:
    case GfxColorFormatARGB4444:
      break;
    default:
      return false;
  }
  return format.alpha != GfxAlphaFormatUnknown && format.encoding == GfxEncodingNone;
}

// Checks all arguments before the engine is activated, so a bad call has no side effect on the GPU
// state. Pixel textures need pixels and a supported format; surfaces must come without pixels,
// fixed index or generation.
int GfxEngineSkia::createTexture(int width, int height, int rowBytes, int type, GfxTextureFormat format,
                                 const void* pixels, int fixedIndex, uint32_t generation, uint8_t tag,
                                 Graphics::Asset* asset) {
  bool surface = IsSurfaceType(type);
  if (asset == nullptr || (type != GfxTextureTypePixels && !surface)) return PRULI_REPORT(kPruliInvalid);
  if (width < 1 || height < 1) return PRULI_REPORT(kPruliInvalid);
  if (surface && (fixedIndex != 0 || generation != 0)) return PRULI_REPORT(kPruliInvalid);
  // Row bytes and pixels go together: positive with pixels, exactly 0 without.
  if (pixels != nullptr ? rowBytes <= 0 : rowBytes != 0) return PRULI_REPORT(kPruliInvalid);
  if (surface && pixels != nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!surface && (pixels == nullptr || !isSupportedFormat(format))) return PRULI_REPORT(kPruliInvalid);
  if (activateIfNeeded() != 0) return PRULI_REPORT(kPruliInvalid);

  SkImageInfo info = ImageInfo(width, height, format);
  // No release callback is given to Skia, so the caller gets no notice when the image is done with
  // its memory. The pixels must stay valid and unchanged for as long as the image lives.
  if (!surface) {
    // The caller's pixels are used in place; row bytes that do not cover a
    // row are refused rather than read past.
    sk_sp<SkImage> image =
        SkImages::RasterFromPixmap(SkPixmap(info, pixels, static_cast<size_t>(rowBytes)), nullptr, nullptr);
    if (!image) return PRULI_REPORT(kPruliInvalid);
    return storeTexture(std::move(image), fixedIndex, generation, tag, asset);
  }
  // A new surface is made through the system surface's canvas, so that one has to exist first,
  // even if nothing has been rendered yet.
  if (initializeFB() != 0 || !systemSurface_ || systemSurface_->getCanvas() == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  sk_sp<SkSurface> made = systemSurface_->getCanvas()->makeSurface(info);
  if (!made) return PRULI_REPORT(kPruliInvalid);
  return storeSurface(std::move(made), tag, asset);
}

// A fixedIndex of 0 takes any free slot, a negative one names the slot by its absolute value, and
// a positive one is refused. For example, -5 means slot 5. Slot 0 cannot be named this way, since
// 0 already asks for a free slot.
int GfxEngineSkia::storeTexture(sk_sp<SkImage> image, int fixedIndex, uint32_t generation, uint8_t tag,
                                Graphics::Asset* asset) {
  if (fixedIndex > 0 || asset == nullptr) return PRULI_REPORT(kPruliInvalid);
  int index;
  Graphics::Asset stored;
  if (fixedIndex < 0) {
    // Widened before negating, because -INT_MIN does not fit in an int.
    int64_t n = -static_cast<int64_t>(fixedIndex);
    if (n >= kTextureSlots) return PRULI_REPORT(kPruliNoMemory);
    index = static_cast<int>(n);
    // A named slot is reused even when occupied: its old content is released first, and the new
    // asset carries the caller's generation instead of the engine's watermark.
    textures_.slots[index].reset(this);
    stored = {0, tag, getId(), kGfxAssetTextureAtIndex, static_cast<uint16_t>(index), generation};
  } else {
    index = textures_.findFree();
    if (index < 0) return PRULI_REPORT(kPruliNoMemory);
    stored = {0, tag, getId(), kGfxAssetTexture, static_cast<uint16_t>(index), getWatermark()};
  }
  textures_.slots[index].object = std::move(image);
  textures_.slots[index].asset = stored;
  *asset = stored;
  return 0;
}

// Surfaces only ever take a free slot. If none is left, or asset is null, the surface passed in is
// dropped on return.
int GfxEngineSkia::storeSurface(sk_sp<SkSurface> surface, uint8_t tag, Graphics::Asset* asset) {
  if (asset == nullptr) return PRULI_REPORT(kPruliInvalid);
  int index = surfaces_.findFree();
  if (index < 0) return PRULI_REPORT(kPruliNoMemory);
  Graphics::Asset stored{0, tag, getId(), kGfxAssetSurface, static_cast<uint16_t>(index), getWatermark()};
  surfaces_.slots[index].object = std::move(surface);
  surfaces_.slots[index].asset = stored;
  *asset = stored;
  return 0;
}

// The surface draws into the hardware buffer itself, without a copy. Every failure in storing it,
// a full table included, reaches the caller as kPruliInvalid.
int GfxEngineSkia::createAndroidSurface(AHardwareBuffer* buffer, Graphics::Asset* asset) {
  if (buffer == nullptr) return PRULI_REPORT(kPruliInvalid);
  sk_sp<SkSurface> surface =
      SkSurfaces::WrapAndroidHardwareBuffer(getGrContext(), buffer, kTopLeft_GrSurfaceOrigin, nullptr, nullptr);
  if (!surface) return PRULI_REPORT(kPruliInvalid);
  if (storeSurface(std::move(surface), 0, asset) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

// An asset is valid only if this engine made it and the table for its kind still matches it. The
// system surface kind ends in the default case and is not valid here.
bool GfxEngineSkia::isAssetValid(const Graphics::Asset& asset) {
  if (asset.kind == 0 || asset.engineId == 0 || asset.engineId != getId()) return false;
  switch (asset.kind) {
    case kGfxAssetSurface:
      return surfaces_.matches(asset);
    case kGfxAssetParticleSystem:
      return particles_.matches(asset);
    case kGfxAssetTexture:
    case kGfxAssetTextureAtIndex:
      return textures_.matches(asset);
    default:
      return false;
  }
}

int GfxEngineSkia::deleteAsset(const Graphics::Asset& asset) {
  // An asset that no longer matches counts as already gone, so deleting it is a success and not an
  // error.
  if (!isAssetValid(asset)) return 0;
  switch (asset.kind) {
    case kGfxAssetSurface:
      surfaces_.slots[asset.index].reset(this);
      break;
    case kGfxAssetParticleSystem:
      particles_.slots[asset.index].reset(this);
      break;
    // Only the two texture kinds can get here, because isAssetValid has turned away all others.
    default:
      textures_.slots[asset.index].reset(this);
      break;
  }
  return 0;
}

// Gives an image for drawing from either table. A surface yields a snapshot of its present
// content, so later drawing on the surface does not change the image returned. The result is null
// when nothing matches, and callers must check for it.
sk_sp<SkImage> GfxEngineSkia::findTexture(const Graphics::Asset& asset) {
  if (asset.kind == kGfxAssetSurface) {
    if (surfaces_.matches(asset) && surfaces_.slots[asset.index].object) {
      return surfaces_.slots[asset.index].object->makeImageSnapshot();
    }
  } else if (textures_.matches(asset)) {
    return textures_.slots[asset.index].object;
  }
  PRULI_REPORT(kPruliNotFound);
  return nullptr;
}

// Reads pixels back into the caller's buffer, converted to the format the caller asks for. Width,
// height and row bytes come from data; a negative rowBytes becomes 0, which is too small for any
// row, so the read fails rather than wrapping to a huge size.
int GfxEngineSkia::copyTexture(const Graphics::Asset& asset, GfxTextureData* data) {
  if (data == nullptr || data->encoding != GfxEncodingNone) return PRULI_REPORT(kPruliInvalid);
  SkAlphaType at = data->alphaFormat == GfxAlphaFormatPremult ? kPremul_SkAlphaType : kUnpremul_SkAlphaType;
  SkImageInfo info = SkImageInfo::Make(data->width, data->height, ColorType(data->colorFormat, false), at);
  size_t rowBytes = data->rowBytes > 0 ? static_cast<size_t>(data->rowBytes) : 0;
  // The index is compared with the surface table size before the lookup. An asset that is no
  // surface falls through to the textures.
  if (asset.index < kSurfaceSlots && surfaces_.matches(asset)) {
    SkSurface* surface = surfaces_.slots[asset.index].object.get();
    if (surface == nullptr || surface->getCanvas() == nullptr ||
        !surface->readPixels(info, data->pixels, rowBytes, 0, 0)) {
      return PRULI_REPORT(kPruliInvalid);
    }
    return 0;
  }
  if (textures_.matches(asset)) {
    SkImage* image = textures_.slots[asset.index].object.get();
    if (image == nullptr || !image->readPixels(getGrContext(), info, data->pixels, rowBytes, 0, 0)) {
      return PRULI_REPORT(kPruliInvalid);
    }
    return 0;
  }
  return PRULI_REPORT(kPruliNotFound);
}

// ---------------------------------------------------------------------------
// Surface stack

int GfxEngineSkia::pushSurface(const Graphics::Asset& asset) {
  // The index bound comes first, since the slot is read directly below.
  if (asset.index > kSurfaceSlots - 1 || asset.kind == 0 || asset.engineId == 0 || !surfaces_.matches(asset)) {
    return PRULI_REPORT(kPruliNotFound);
  }
  SkSurface* surface = surfaces_.slots[asset.index].object.get();
  if (surface == nullptr) return PRULI_REPORT(kPruliInvalid);
  return pushSurface(surface);
}

int GfxEngineSkia::pushSurface(SkSurface* surface) {
  if (surface == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The stack has room for 32 canvases; a 33rd surface is refused.
  if (depth_ >= kCanvasStackSize) return PRULI_REPORT(kPruliNoMemory);
  // Only frames from render are recorded. Surfaces pushed during execute or while idle never are.
  bool record = state_ == kRendering && recorder_.isRecording();
  // depth_ grows only after begin succeeds, so a failed push leaves the stack as it was.
  int result = canvases_[depth_].begin(surface, record);
  if (result != 0) return result;
  ++depth_;
  return 0;
}

// Popping an empty stack returns an error without reporting it. Lowering depth_ first makes it the
// index of the top canvas; that canvas object stays in the array, and render still takes its
// picture from there after the pop.
int GfxEngineSkia::popSurface() {
  if (depth_ == 0) return kPruliInvalid;
  --depth_;
  return canvases_[depth_].end();
}

void GfxEngineSkia::popAll() {
  while (depth_ > 0) popSurface();
}

// ---------------------------------------------------------------------------
// Cycles

int GfxEngineSkia::render(const Graphics::Asset& target, gfx_draw_func callback, void* user) {
  // The state check comes after activation, so a nested call may initialise the engine but cannot
  // start a second frame.
  bool system = IsSystemTarget(target);
  if (!system && !isAssetValid(target)) return PRULI_REPORT(kPruliInvalid);
  if (activateIfNeeded() != 0 || initializeFB() != 0) return PRULI_REPORT(kPruliInvalid);
  if (state_ != kIdle) return PRULI_REPORT(kPruliInvalid);

  // From here on, each early return has to set state_ back to idle, or every later cycle would be
  // refused.
  state_ = kRendering;
  glEnable(GL_BLEND);
  // Blending for premultiplied colours: result = source + destination * (1 - source alpha).
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  int viewportWidth = width_, viewportHeight = height_;
  if (system) {
    GLint viewport[4] = {0, 0, 0, 0};
    // The caller's GL viewport decides how large the frame appears on the system surface. Only its
    // size is used further down, not its offset. The saturating sums keep a huge viewport from
    // overflowing.
    glGetIntegerv(GL_VIEWPORT, viewport);
    int x1 = SaturatingAdd(viewport[0], viewport[2]);
    int y1 = SaturatingAdd(viewport[1], viewport[3]);
    viewportWidth = x1 - viewport[0];
    viewportHeight = y1 - viewport[1];
  }
  // GL state was changed outside Skia, so Skia must drop its cached idea of it or it would skip
  // state calls it thinks are redundant.
  if (GrDirectContext* context = getGrContext()) context->resetContext();
  // Surfaces left pushed from outside a cycle are dropped, so that the target becomes
  // canvases_[0].
  popAll();

  // The target stays alive for the whole frame, even when the callback
  // deletes its asset.
  sk_sp<SkSurface> surface;
  if (initializeFB() != 0) {
    state_ = kIdle;
    return PRULI_REPORT(kPruliInvalid);
  }
  if (system) {
    surface = systemSurface_;
    pushSurface(surface.get());
  } else {
    surface = surfaces_.slots[target.index].object;
    pushSurface(target);
  }
  // The results of the pushes above are not looked at; an empty stack is what shows that the push
  // failed.
  if (depth_ == 0) {
    state_ = kIdle;
    return PRULI_REPORT(kPruliInvalid);
  }
  SkCanvas* canvas = canvases_[0].getCanvas();
  // Save levels left on this canvas from earlier use are removed, so the frame starts from the
  // base matrix and clip.
  if (canvas->getSaveCount() > 1) canvas->restoreToCount(1);
  saveDepth_ = 0;
  int saveCount = canvas->getSaveCount();
  canvases_[0].save();
  // Fits the engine's coordinates into a viewport of another size, anchored at the bottom left as
  // in GL. With a 400x400 engine and a 200x100 viewport, the shift is 300 down and the scale 0.5
  // by 0.25: (0, 0) lands on (0, 300) and (400, 400) on (200, 400).
  if (system && (viewportWidth != width_ || viewportHeight != height_)) {
    canvases_[0].translate(0, static_cast<float>(height_ - viewportHeight));
    canvases_[0].scale(static_cast<float>(viewportWidth) / static_cast<float>(width_),
                       static_cast<float>(viewportHeight) / static_cast<float>(height_));
    // A level above the scaling, so that one restore too many in the callback returns to the
    // scaled matrix instead of removing it.
    canvases_[0].save();
  }

  int result = callback != nullptr ? callback(this, user) : 0;

  // Also ends surfaces that the callback pushed and did not pop. The base canvas must be ended
  // before its picture is taken.
  popAll();
  if (recorder_.isRecording()) {
    sk_sp<SkPicture> picture = canvases_[0].getPicture();
    if (picture) recorder_.pushFrame(std::move(picture), width_, height_);
  }
  canvas->restoreToCount(saveCount);
  if (system) {
    // Remembered only for comparison in holdsFrame; the pointer does not keep the surface alive.
    // Frames drawn into surface assets change neither this nor the blobs.
    framed_ = surface.get();
    blobs_.endFrame();
  }
  state_ = kIdle;
  // Unbalanced saves are logged but do not change the result, which is the callback's own.
  if (saveDepth_ > 0) formatLog(0, "State count: %d, should be 0", saveDepth_);
  return result;
}

// Runs a callback for its effects on state and its queries, without drawing. Unlike render, it
// leaves surfaces that were already pushed in place and works one level above them.
int GfxEngineSkia::execute(gfx_draw_func callback, void* user) {
  if (state_ != kIdle) return PRULI_REPORT(kPruliInvalid);
  if (depth_ >= kCanvasStackSize) return PRULI_REPORT(kPruliNoMemory);
  state_ = kExecuting;
  int before = depth_;
  // The canvas without pixels is kept from one run to the next (a frame
  // asks for its partial area by one); what a run changes in its state is
  // undone by the restore to the level saved before it.
  if (executeCanvas_ == nullptr || executeWidth_ != width_ || executeHeight_ != height_) {
    executeCanvas_ = std::make_unique<SkCanvas>(width_, height_);
    executeWidth_ = width_;
    executeHeight_ = height_;
  }
  const int executeLevel = executeCanvas_->getSaveCount();
  executeCanvas_->save();
  canvases_[depth_].begin(executeCanvas_.get(), false);
  saveDepth_ = 0;
  ++depth_;

  int result = callback != nullptr ? callback(this, user) : 0;

  while (depth_ > before) popSurface();
  if (saveDepth_ > 0) formatLog(0, "State count: %d, should be 0", saveDepth_);
  executeCanvas_->restoreToCount(executeLevel);
  state_ = kIdle;
  return result;
}

// Works only inside render; execute has no pixels to clear, and the call is refused there.
int GfxEngineSkia::clear(const Graphics::Color& color) {
  if (state_ != kRendering || depth_ == 0) return PRULI_REPORT(kPruliInvalid);
  SkColor c = SkColorSetARGB(Channel(color.a), Channel(color.r), Channel(color.g), Channel(color.b));
  return getCanvas()->clear(c);
}

// Dropping the surface makes holdsFrame false, so the next frame cannot count on old pixels. This
// is refused during a cycle, when the surface may be in use.
void GfxEngineSkia::onSizeChanged() {
  if (state_ != kIdle) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  systemSurface_ = nullptr;
}

// ---------------------------------------------------------------------------
// Clip: this engine does not clip.

int GfxEngineSkia::setClip(const GfxRect&) {
  if (state_ == kIdle) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

// The system surface is made anew after a new size or GPU context; the
// frames drawn into it since stay in it.
bool GfxEngineSkia::keepsFrames() const { return true; }

// The null test matters: before the first frame both pointers may be null and would compare equal.
bool GfxEngineSkia::holdsFrame() const { return systemSurface_ != nullptr && framed_ == systemSurface_.get(); }

int GfxEngineSkia::limitFrame(const GfxRectI& area) {
  // Only the surface the frame began with, before anything is drawn on it:
  // its pixels stay from the frame before.
  if (state_ != kRendering || depth_ != 1 || area.width < 0 || area.height < 0) return PRULI_REPORT(kPruliInvalid);
  Graphics::SkiaRecordingCanvas& base = canvases_[0];
  // The area is in device pixels, but a clip is taken through the current matrix. Under a scale of
  // 0.5, an area of (10, 20, 100, 50) would become (5, 10, 50, 25), so the matrix is set to
  // identity for the clip.
  SkM44 matrix = base.getLocalToDevice();
  int result = base.resetMatrix();
  if (result == 0)
    result = base.clipIRect(SkIRect::MakeXYWH(area.x, area.y, area.width, area.height), SkClipOp::kIntersect);
  // The old matrix is put back even if the clip failed, and the first error is the one returned.
  // The clip intersects, so further calls can only make the area smaller.
  int restored = base.setMatrix(matrix);
  return result != 0 ? result : restored;
}

// Always reports the full engine size, also after limitFrame has narrowed the drawing.
int GfxEngineSkia::getClip(GfxRect* rect, int) {
  if (state_ == kIdle) return PRULI_REPORT(kPruliInvalid);
  if (rect != nullptr) *rect = GfxRect{0, 0, static_cast<float>(width_), static_cast<float>(height_)};
  return 0;
}

// Within a cycle nothing counts as clipped. Outside one the answer is true, so a caller skips
// drawing that could not work anyway.
bool GfxEngineSkia::isClipped(const GfxRect&) {
  if (state_ == kIdle) {
    PRULI_REPORT(kPruliInvalid);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Transforms

Graphics::SkiaRecordingCanvas* GfxEngineSkia::transformCanvas() {
  // The common guard of the transform calls: they need a running cycle and a canvas. The error is
  // reported here, so callers just return kPruliInvalid on null.
  if (state_ == kIdle || depth_ == 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return getCanvas();
}

int GfxEngineSkia::save() {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  // The base class goes first, and if it refuses, the canvas is not touched. This keeps the two
  // from drifting apart; restore follows the same order.
  if (int result = gfxengine::save()) return result;
  return canvas->save();
}

int GfxEngineSkia::restore() {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  if (int result = gfxengine::restore()) return result;
  return canvas->restore();
}

// The third coordinate is ignored, here and in scale.
int GfxEngineSkia::translate(float x, float y, float) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  return canvas != nullptr ? canvas->translate(x, y) : kPruliInvalid;
}

int GfxEngineSkia::scale(float x, float y, float) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  return canvas != nullptr ? canvas->scale(x, y) : kPruliInvalid;
}

// Turns around the axis (x, y, z), with the angle converted to radians: 90 degrees becomes about
// 1.5708. The rotation is applied to points before the current matrix, as translate and scale are.
int GfxEngineSkia::rotate(float degrees, float x, float y, float z) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  SkM44 m = canvas->getLocalToDevice();
  m.preConcat(SkM44::Rotate({x, y, z}, degrees * kPi / 180.0f));
  return canvas->setMatrix(m);
}

int GfxEngineSkia::resetMatrix() {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  return canvas != nullptr ? canvas->resetMatrix() : kPruliInvalid;
}

// The matrix is written in column-major order and marked so, which is the one layout setMatrix
// accepts.
int GfxEngineSkia::getMatrix(GLMatrix* matrix) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  if (matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  canvas->getLocalToDevice().getColMajor(matrix->m);
  matrix->layout = kGLMatrixLayoutColumnMajor;
  return 0;
}

int GfxEngineSkia::setMatrix(const GLMatrix& matrix) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  if (matrix.layout != kGLMatrixLayoutColumnMajor) return PRULI_REPORT(kPruliInvalid);
  return canvas->setMatrix(SkM44::ColMajor(matrix.m));
}

// Overwrites each vector with its device position under the current matrix. A null array is
// allowed when count is 0.
int GfxEngineSkia::transform(Graphics::Vector4* vectors, int count) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  if (vectors == nullptr && count > 0) return PRULI_REPORT(kPruliInvalid);
  SkM44 m = canvas->getLocalToDevice();
  for (int i = 0; i < count; ++i) {
    SkV4 v = m.map(vectors[i].x, vectors[i].y, vectors[i].z, vectors[i].w);
    vectors[i] = {v.x, v.y, v.z, v.w};
  }
  return 0;
}

// Moves by (tx, ty), then rotates and scales around the pivot (px, py), and leaves the result as
// the current matrix.
int GfxEngineSkia::transformMatrix(float tx, float ty, float degrees, float sx, float sy, float px, float py,
                                   Graphics::Vector4* vector) {
  Graphics::SkiaRecordingCanvas* canvas = transformCanvas();
  if (canvas == nullptr) return kPruliInvalid;
  canvas->translate(tx, ty);
  SkM44 local = SkM44::Translate(px, py);
  // The square is 0 for no rotation, and a NaN angle fails the test too, so neither adds a
  // rotation to the matrix.
  if (degrees * degrees > 0) local.preConcat(SkM44::Rotate({0, 0, 1}, degrees * kPi / 180.0f));
  local.preConcat(SkM44::Scale(sx, sy, 1));
  // The last factor acts on a point first: move the pivot to the origin, scale, rotate, move back.
  // With scale 2, no rotation and pivot (10, 10), the point (20, 10) goes to (10, 0), (20, 0) and
  // then (30, 10).
  local.preConcat(SkM44::Translate(-px, -py));
  int result = canvas->setMatrix(SkM44(canvas->getLocalToDevice(), local));
  // The vector goes through the pivot part only; neither (tx, ty) nor the earlier canvas matrix is
  // included.
  if (vector != nullptr) {
    SkV4 v = local.map(vector->x, vector->y, vector->z, vector->w);
    *vector = {v.x, v.y, v.z, v.w};
  }
  return result;
}

// ---------------------------------------------------------------------------
// Native drawing

int GfxEngineSkia::drawNative(gfx_native_func callback, int kind, void* user) {
  if (callback == nullptr || depth_ == 0) return PRULI_REPORT(kPruliInvalid);
  if (kind != NativeObjectSkiaCanvas && kind != NativeObjectLumetCanvas) return kPruliNotSupported;
  Graphics::SkiaRecordingCanvas* canvas = getCanvas();
  for (SkCanvas* target : {canvas->getCanvas(), canvas->getSecondaryCanvas()}) {
    if (target == nullptr) continue;
    if (kind == NativeObjectSkiaCanvas) {
      if (callback(this, kind, target, user) != 0) return PRULI_REPORT(kPruliInvalid);
      continue;
    }
    // The embedded renderer's canvas over this one, carrying the current
    // matrix reduced to 3x3 (rows and columns 0, 1 and 3).
    SkM44 m = target->getLocalToDevice();
    // The z row and column are dropped. A move by (5, 7) gives 1 0 5, 0 1 7, 0 0 1.
    const float reduced[9] = {m.rc(0, 0), m.rc(0, 1), m.rc(0, 3), m.rc(1, 0), m.rc(1, 1),
                              m.rc(1, 3), m.rc(3, 0), m.rc(3, 1), m.rc(3, 3)};
    int saved = target->save();
    lumet::SkWrappedCanvas wrapped(target);
    wrapped.setMatrix(reduced);
    int result = callback(this, kind, &wrapped, user);
    // Undoes every save level, matrix and clip the callback left behind through the wrapper, also
    // when it failed.
    target->restoreToCount(saved);
    if (result != 0) return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Recording and fonts

int GfxEngineSkia::beginRecording(int framesToKeep) { return recorder_.beginRecording(framesToKeep); }
int GfxEngineSkia::endRecording() { return recorder_.endRecording(); }
// The GPU context goes along for writing out the pictures that render handed to the recorder.
int GfxEngineSkia::saveRecording(gfx_writer_func writer, void* user) {
  return recorder_.saveRecording(getGrContext(), writer, user);
}
int GfxEngineSkia::getRecordedFrameCount() { return recorder_.getFrameCount(); }

gfxfontmanager* GfxEngineSkia::createFonts(const GfxClientApi& client, gfx_font_release_func release, void* user) {
  return gfxNewObject<GfxFontManagerSkia>(client, release, user);
}
