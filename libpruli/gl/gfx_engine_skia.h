#pragma once

// The graphics engine on Skia: asset stores (textures, off-screen surfaces,
// particle systems), the stack of target surfaces and the two drawing
// cycles, `render` into the system framebuffer or an off-screen surface and
// `execute` against a canvas without pixels. GfxEngineSkiaGpu supplies the
// GPU context and the framebuffer surface.

#include "gl/gfx_draw_util.h"
#include "gl/gfx_engine.h"
#include "gl/gfx_fonts_skia.h"
#include "gl/gfx_math_skia.h"
#include "gl/skia_canvas.h"
#include "include/core/SkImage.h"
#include "include/core/SkSurface.h"
#include "include/core/SkTextBlob.h"
#include "include/effects/SkRuntimeEffect.h"
#include "include/gpu/GrDirectContext.h"

typedef struct AHardwareBuffer AHardwareBuffer;

// One stored Skia object and the handle it was stored under. A slot is free
// when its kind or its engine id is 0.
template <typename T>
class SkiaSlot {
 public:
  virtual ~SkiaSlot() = default;
  virtual void reset(gfxbase*) {
    object = nullptr;
    asset = Graphics::Asset{};
  }
  bool isFree() const { return asset.kind == 0 || asset.engineId == 0; }

  Graphics::Asset asset{};
  sk_sp<T> object;
};

// A particle system's buffers live in client memory.
class ParticleSystemSlot {
 public:
  virtual ~ParticleSystemSlot() = default;
  virtual void reset(gfxbase* owner) {
    if (owner != nullptr) owner->freeMemory(buffer);
    buffer = nullptr;
    capacity = 0;
    spriteCount = 0;
    asset = Graphics::Asset{};
  }
  bool isFree() const { return asset.kind == 0 || asset.engineId == 0; }

  Graphics::Asset asset{};
  void* buffer = nullptr;
  int capacity = 0;     // entries: twice the particle capacity
  int spriteCount = 0;  // frames whose radius the buffer holds
};

template <typename Slot, int N>
class AssetStorage {
 public:
  virtual ~AssetStorage() = default;
  static constexpr int kCount = N;

  // The first free slot, or -1.
  int findFree() const {
    for (int i = 0; i < N; ++i) {
      if (slots[i].isFree()) return i;
    }
    return -1;
  }
  // Whether the asset's index is in range and its slot holds that handle.
  bool matches(const Graphics::Asset& asset) const { return asset.index < N && slots[asset.index].asset == asset; }
  void resetAll(gfxbase* owner) {
    for (Slot& slot : slots) slot.reset(owner);
  }

  Slot slots[N];
};

// Text blobs of the glyph batches drawn lately, so that a batch drawn again
// (the same glyphs at the same places in the same font, as an unchanged
// text is in every frame) is not built again. Eight ways a set; the entry
// used longest ago in its set makes room, and a blob not drawn in the last
// kKeptFrames frames is let go (with the font it holds).
class GlyphBlobCache {
 public:
  static constexpr int kWays = 8;
  static constexpr int kSets = 32;
  static constexpr uint32_t kKeptFrames = 64;
  // The blob kept for the batch (`values` holds four numbers a glyph: an
  // RSXform, or a point and two unused), or null.
  SkTextBlob* find(const SkFont& font, bool rsxform, const uint16_t* glyphs, const float* values, int count);
  // Keeps the blob built for the batch `find` last looked up.
  void keep(sk_sp<SkTextBlob> blob);
  // Ends a frame: lets go of the blobs no recent frame drew.
  void endFrame();
  void clear();

 private:
  struct Entry {
    uint64_t key = 0;
    uint64_t used = 0;
    uint32_t frame = 0;  // the frame that drew it last
    sk_sp<SkTextBlob> blob;
  };
  Entry entries_[kSets * kWays];
  uint64_t clock_ = 0;
  uint64_t lastKey_ = 0;
  uint32_t frame_ = 0;
};

class GfxEngineSkia : public gfxengine {
 public:
  static constexpr int kCanvasStackSize = 32;
  static constexpr int kSurfaceSlots = 64;
  static constexpr int kTextureSlots = 512;
  static constexpr int kParticleSlots = 8;

  enum State { kIdle = 0, kRendering = 1, kExecuting = 2 };

  explicit GfxEngineSkia(const GfxClientApi& client) : gfxengine(client), math_(client) {}
  ~GfxEngineSkia() override;
  static void operator delete(void*) { __builtin_trap(); }

  // After the operations of gfxengine.
  virtual int initializeFB() = 0;
  virtual GrDirectContext* getGrContext() { return nullptr; }

  int activate() override;
  int deactivate() override;
  int reset() override;
  int render(const Graphics::Asset& target, gfx_draw_func callback, void* user) override;
  int execute(gfx_draw_func callback, void* user) override;
  int clear(const Graphics::Color& color) override;

  int beginElement(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
                   gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder, bool* skip) override;
  int endElement() override;
  int drawRect(const GfxRect& rect) override;
  int drawRoundRect(const GfxRect& rect, float rx, float ry) override;
  int drawOval(const GfxRect& rect) override;
  int drawArc(const Graphics::Arc& arc) override;
  int drawPath(const GLPathData& path) override;
  int drawLine(const Graphics::Line& line) override;
  int drawTexture(const Graphics::TextureInfo& texture) override;
  int drawGlyph(float x, float y, uint16_t glyph) override;
  int drawGlyph(float scaledCos, float scaledSin, float x, float y, uint16_t glyph) override;
  int drawParticleSystem(const GLParticleSystem& system) override;
  int drawNative(gfx_native_func callback, int kind, void* user) override;
  int onDrawElementCompleted() override;
  // Draws the pending glyphs of the element as one text blob per pass.
  int flushText();
  // The paint of one pass of the open element over `rect`.
  int applyLayerBrush(int pass, const GfxRect& rect, const Graphics::Brush& brush, SkPaint* paint);

  int createTexture(int width, int height, int rowBytes, int type, GfxTextureFormat format, const void* pixels,
                    int fixedIndex, uint32_t generation, uint8_t tag, Graphics::Asset* asset) override;
  int deleteAsset(const Graphics::Asset& asset) override;
  int copyTexture(const Graphics::Asset& asset, GfxTextureData* data) override;
  bool isAssetValid(const Graphics::Asset& asset) override;
  bool isSupportedFormat(GfxTextureFormat format) override;
  int createParticleSystem(int capacity, const GfxRectI* sprites, int spriteCount, uint8_t tag,
                           Graphics::Asset* asset) override;
  int pushSurface(const Graphics::Asset& asset) override;
  int popSurface() override;
  int setMask(const Graphics::Asset& asset) override;
  int setClip(const GfxRect& rect) override;
  bool keepsFrames() const override;
  bool holdsFrame() const override;
  int limitFrame(const GfxRectI& area) override;
  int getClip(GfxRect* rect, int flag) override;
  bool isClipped(const GfxRect& rect) override;
  int save() override;
  int restore() override;
  int rotate(float degrees, float x, float y, float z) override;
  int translate(float x, float y, float z) override;
  int scale(float x, float y, float z) override;
  int resetMatrix() override;
  int getMatrix(GLMatrix* matrix) override;
  int setMatrix(const GLMatrix& matrix) override;
  int transform(Graphics::Vector4* vectors, int count) override;
  int transformMatrix(float tx, float ty, float degrees, float sx, float sy, float px, float py,
                      Graphics::Vector4* vector) override;
  gfxmath* getMath() override { return &math_; }
  int beginRecording(int framesToKeep) override;
  int endRecording() override;
  int saveRecording(gfx_writer_func writer, void* user) override;
  int getRecordedFrameCount() override;
  gfxfontmanager* createFonts(const GfxClientApi& client, gfx_font_release_func release, void* user) override;
  void onSizeChanged() override;

  int storeTexture(sk_sp<SkImage> image, int fixedIndex, uint32_t generation, uint8_t tag, Graphics::Asset* asset);
  int storeSurface(sk_sp<SkSurface> surface, uint8_t tag, Graphics::Asset* asset);
  int createAndroidSurface(AHardwareBuffer* buffer, Graphics::Asset* asset);
  // The image of a texture, or a snapshot of a surface; null (reported with
  // 2) when the handle names nothing.
  sk_sp<SkImage> findTexture(const Graphics::Asset& asset);
  int pushSurface(SkSurface* surface);
  // The current canvas, or null with no surface pushed.
  Graphics::SkiaRecordingCanvas* getCanvas() { return depth_ > 0 ? &canvases_[depth_ - 1] : nullptr; }
  int getState() const { return state_; }
  int getStackDepth() const { return depth_; }
  // The paint colour, lighting filter and mask shader of a texture draw.
  int setTextureColor(const sk_sp<SkImage>& image, float opacity, float brightness, const float tint[4],
                      SkPaint* paint);
  bool hasMask() const { return mask_ != nullptr; }
  int getPendingGlyphs() const { return draw_.pendingGlyphs(); }
  SkSurface* getSystemSkSurface() const { return systemSurface_.get(); }

 protected:
  // A canvas for matrix and save operations (rendering or executing).
  Graphics::SkiaRecordingCanvas* transformCanvas();
  void popAll();

  GfxMathSkia math_;
  Graphics::DrawUtil draw_{this};
  GlyphBlobCache blobs_;
  sk_sp<SkSurface> systemSurface_;
  // The system surface a frame was last drawn into.
  const SkSurface* framed_ = nullptr;
  Graphics::SkiaRecordingCanvas canvases_[kCanvasStackSize];
  int depth_ = 0;
  AssetStorage<SkiaSlot<SkSurface>, kSurfaceSlots> surfaces_;
  AssetStorage<SkiaSlot<SkImage>, kTextureSlots> textures_;
  AssetStorage<ParticleSystemSlot, kParticleSlots> particles_;
  int state_ = kIdle;
  Graphics::SkiaRecorder recorder_;
  std::unique_ptr<SkCanvas> executeCanvas_;
  int executeWidth_ = 0, executeHeight_ = 0;
  sk_sp<SkImage> mask_;
  sk_sp<SkRuntimeEffect> maskEffect_;
  SkString maskError_;
  // The path drawPath builds, kept for its storage.
  SkPath pathScratch_;
};

class GfxEngineSkiaGpu : public GfxEngineSkia {
 public:
  explicit GfxEngineSkiaGpu(const GfxClientApi& client) : GfxEngineSkia(client) {}
  ~GfxEngineSkiaGpu() override;

  GfxId getId() override { return GfxIdSkia; }
  const char* getName() override { return "skia"; }
  int activate() override;
  int deactivate() override;
  int reset() override;
  int flush() override;
  int initializeFB() override;
  GrDirectContext* getGrContext() override;

 private:
  sk_sp<GrDirectContext> context_;
};
