#pragma once

// The abstract graphics engine and its companions. Everything the UI engine
// paints goes through one `gfxengine`; a font manager (`gfxfontmanager`) and
// a matrix calculator (`gfxmath`) are created beside it. All of them derive
// from `gfxbase`, which keeps a copy of the client record through which the
// object allocates memory, logs and reaches its owner.
//
// Objects are made and destroyed through the C functions of gl/gfx.h: their
// memory comes from the client's allocator and goes back through the
// object's own client record, never through `delete` (which traps).

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "gl/gfx.h"
#include "gl/gfx_types.h"
#include "log/log.h"

class GfxGlyphWarper;
struct GLParticleSystem;
struct GfxTextureAtlas;

namespace Graphics {

// Handle of an engine-owned resource. Compared field by field on every use.
struct Asset {
  uint8_t reserved;
  uint8_t tag;
  int32_t engineId;
  uint8_t kind;
  uint16_t index;
  uint32_t generation;

  // The 64-bit form: low word the generation; high word bits 0-15 index,
  // 16-19 kind, 20-23 engine id, 24-27 tag, 28-31 reserved.
  static uint64_t MakeHandle(const Asset& asset);
  static Asset FromHandle(uint64_t handle);
  bool operator==(const Asset& other) const {
    return reserved == other.reserved && tag == other.tag && engineId == other.engineId && kind == other.kind &&
           index == other.index && generation == other.generation;
  }
  bool operator!=(const Asset& other) const { return !(*this == other); }
};
static_assert(sizeof(Asset) == 16, "asset handle record is 16 bytes");

// The system surface as a render target.
inline Asset SystemSurfaceAsset() { return Asset{0, 0, GfxIdSystem, kGfxAssetSystemSurface, 0, 0}; }

// Red, green, blue, alpha in 0..1.
struct Color {
  float r, g, b, a;
  // A colour word 0xAABBGGRR, each byte / 255.
  static Color FromWord(uint32_t word);
  // A channel 0..1 as a byte, rounded; out of range clamps.
  static uint8_t asByte(float value) {
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return static_cast<uint8_t>(value * 255.0f + 0.5f);
  }
};

struct Properties {
  float opacity;     // multiplies every alpha
  float brightness;  // multiplies red, green and blue
};

struct Vector2 {
  float x, y;
};
struct Vector3 {
  float x, y, z;
};
struct Vector4 {
  float x, y, z, w;
};

struct Arc {
  GfxRect rect;
  float start;  // degrees clockwise from the positive x axis
  float sweep;
  float thickness;
  int32_t cap;  // 1: round ends
};

struct Line {
  float x0, y0, x1, y1;
};

struct TextureInfo {
  GfxRect destination;
  int32_t left, top, right, bottom;  // source rectangle in texture pixels
  Asset asset;
};

}  // namespace Graphics

// One particle as the caller keeps it.
struct GLParticle {
  float x, y;
  float z;         // not read by drawing
  float rotation;  // degrees
  float scale;
  uint8_t r, g, b, a;
  // Below 0x1000000 a sprite index (low 16 bits); otherwise bits 24-31 a
  // cross-fade mode (1 or 2), bits 0-7 frame A, 8-15 frame B, 16-23 amount.
  uint32_t frame;
  uint32_t flags;  // bit 0 alive
};

// A particle system as the caller owns it: the system's handle (as two
// words), its particles, the texture's handle (generation, then high word)
// and the sprite frames in that texture.
struct GLParticleSystem {
  uint32_t generation;
  uint32_t handle;
  const GLParticle* particles;
  const uint32_t* texture;
  const GfxRectI* sprites;
  int32_t count;
};

// Font and glyph measures: descender negative below the baseline; bearing y
// from the baseline up to the glyph's top.
struct GfxFontMetrics {
  float descender, ascender, height;
};
struct GfxGlyphMetrics {
  float advance, bearingX, bearingY, width, height;
};
// Variable axes, usable as bit flags.
enum GfxFontAxis { GfxFontAxisWeight = 1, GfxFontAxisWidth = 2, GfxFontAxisRoundness = 4 };

// Base of every engine object: the client record and its services.
class gfxbase {
 public:
  explicit gfxbase(const GfxClientApi& client) : client_(client) {}
  virtual ~gfxbase();
  virtual void* getSystemSurface();

  const GfxClientApi& getClient() const { return client_; }
  void* allocMemory(int category, size_t size);
  void* reallocMemory(int category, void* block, size_t size);
  void freeMemory(void* block);
  // Level 1 goes to the info logger, any other level to the error logger;
  // every line carries the tag "gfx".
  void formatLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 protected:
  GfxClientApi client_;
};

// Makes an object of type T in memory from the client (category 6). A
// client without an allocator is reported with 22, allocation failure with
// 12; both give null.
template <typename T, typename... Args>
T* gfxNewObject(const GfxClientApi& client, Args&&... args);

// Runs the object's destructor and gives its memory back through the
// client record the object itself carries.
void gfxDeleteObject(gfxbase* object);

class gfxengine : public gfxbase {
 public:
  explicit gfxengine(const GfxClientApi& client) : gfxbase(client) {}
  ~gfxengine() override;
  static void operator delete(void*) { __builtin_trap(); }

  virtual GfxId getId() = 0;
  virtual const char* getName() = 0;
  virtual int activate();
  virtual int deactivate();
  virtual int setSize(int width, int height);
  virtual int reset();
  virtual int flush() = 0;
  virtual int render(const Graphics::Asset& target, gfx_draw_func callback, void* user) = 0;
  virtual int execute(gfx_draw_func callback, void* user) = 0;
  virtual int clear(const Graphics::Color& color) = 0;
  virtual int beginElement(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
                           gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder, bool* skip) = 0;
  virtual int endElement() = 0;
  virtual int drawRect(const GfxRect& rect) = 0;
  virtual int drawRoundRect(const GfxRect& rect, float rx, float ry) = 0;
  virtual int drawOval(const GfxRect& rect) = 0;
  virtual int drawArc(const Graphics::Arc& arc) = 0;
  virtual int drawPath(const GLPathData& path) = 0;
  virtual int drawLine(const Graphics::Line& line) = 0;
  virtual int drawTexture(const Graphics::TextureInfo& texture) = 0;
  virtual int drawGlyph(float x, float y, uint16_t glyph) = 0;
  virtual int drawGlyph(float scaledCos, float scaledSin, float x, float y, uint16_t glyph) = 0;
  virtual int drawParticleSystem(const GLParticleSystem& system) = 0;
  virtual int drawNative(gfx_native_func callback, int kind, void* user);
  virtual int createTexture(int width, int height, int rowBytes, int type, GfxTextureFormat format, const void* pixels,
                            int fixedIndex, uint32_t generation, uint8_t tag, Graphics::Asset* asset) = 0;
  virtual int deleteAsset(const Graphics::Asset& asset) = 0;
  virtual int copyTexture(const Graphics::Asset& asset, GfxTextureData* data) = 0;
  virtual bool isAssetValid(const Graphics::Asset& asset) = 0;
  virtual bool isSupportedFormat(GfxTextureFormat format) = 0;
  virtual int createParticleSystem(int capacity, const GfxRectI* sprites, int spriteCount, uint8_t tag,
                                   Graphics::Asset* asset) = 0;
  virtual int pushSurface(const Graphics::Asset& asset) = 0;
  virtual int popSurface() = 0;
  virtual int setMask(const Graphics::Asset& asset) = 0;
  virtual int setClip(const GfxRect& rect) = 0;
  virtual int getClip(GfxRect* rect, int flag) = 0;
  virtual bool isClipped(const GfxRect& rect) = 0;
  virtual int save();
  virtual int restore();
  virtual int rotate(float degrees, float x, float y, float z) = 0;
  virtual int translate(float x, float y, float z) = 0;
  virtual int scale(float x, float y, float z) = 0;
  virtual int resetMatrix() = 0;
  virtual int getMatrix(GLMatrix* matrix) = 0;
  virtual int setMatrix(const GLMatrix& matrix) = 0;
  virtual int transform(Graphics::Vector4* vectors, int count) = 0;
  virtual int transformMatrix(float tx, float ty, float degrees, float sx, float sy, float px, float py,
                              Graphics::Vector4* vector) = 0;
  virtual class gfxmath* getMath() = 0;
  virtual int beginRecording(int framesToKeep);
  virtual int endRecording();
  virtual int saveRecording(gfx_writer_func writer, void* user);
  virtual int getRecordedFrameCount();
  virtual class gfxfontmanager* createFonts(const GfxClientApi& client, gfx_font_release_func release, void* user) = 0;
  virtual int onDrawElementCompleted();
  virtual void onSizeChanged();
  // Whether the system surface keeps each frame drawn into it, so that the
  // next frame may redraw part of it (limitFrame); and whether it holds one
  // now (not after a new size or context). False by default: each frame is
  // drawn whole.
  virtual bool keepsFrames() const;
  virtual bool holdsFrame() const;
  // Inside a render of the system surface, before anything is drawn:
  // limits the frame to `area` (surface pixels, whatever the matrix);
  // every pixel outside it stays as the last frame left it.
  virtual int limitFrame(const GfxRectI& area);

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  int getSaveDepth() const { return saveDepth_; }
  // Counts up and returns the new value: the generation of new assets.
  uint32_t getWatermark() { return ++watermark_; }
  int activateIfNeeded() { return active_ ? 0 : activate(); }
  bool isActive() const { return active_; }

  static constexpr int kMaxSaveDepth = 33;

 protected:
  int saveDepth_ = 0;
  uint32_t watermark_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool active_ = false;
};

// 4x4 matrix arithmetic on GLMatrix values (layout 3 only).
class gfxmath : public gfxbase {
 public:
  explicit gfxmath(const GfxClientApi& client) : gfxbase(client) {}
  ~gfxmath() override;
  static void operator delete(void*) { __builtin_trap(); }

  virtual GfxId getId() = 0;
  virtual int setIdentityMatrix(GLMatrix* matrix) = 0;
  virtual int translateMatrix(GLMatrix* matrix, float x, float y, float z) = 0;
  virtual int rotateMatrix(GLMatrix* matrix, float degrees, float x, float y, float z) = 0;
  virtual int multiplyMatrix(GLMatrix* a, const GLMatrix* b) = 0;
  virtual int scaleMatrix(GLMatrix* matrix, float x, float y, float z) = 0;
  virtual int mapVectors(const GLMatrix* matrix, Graphics::Vector2* vectors, int count) = 0;
  virtual int mapVectors(const GLMatrix* matrix, Graphics::Vector3* vectors, int count) = 0;
  virtual int mapVectors(const GLMatrix* matrix, Graphics::Vector4* vectors, int count) = 0;
  virtual float getRotationZ(const GLMatrix* matrix) = 0;
  virtual bool invertMatrix(GLMatrix* matrix) = 0;
  virtual bool isIdentity(const GLMatrix* matrix) = 0;
};

// An engine font. It carries the font-file record (an asset-cache file)
// that gfxSetFontFile attaches.
class gfxfont : public gfxbase {
 public:
  explicit gfxfont(const GfxClientApi& client) : gfxbase(client) {}
  ~gfxfont() override;
  static void operator delete(void*) { __builtin_trap(); }

  virtual GfxId getId() = 0;
  // A font that answers nothing: every query is not supported.
  virtual int reset() { return 0; }
  virtual bool isEmpty() { return true; }
  virtual int loadFont(const char*, int) { return kPruliNotSupported; }
  virtual int loadFont(const void*, size_t, int) { return kPruliNotSupported; }
  virtual bool isSupportedAxis(int) { return false; }
  virtual int getAxisValues(int, float*, float*, float*) { return kPruliNotSupported; }
  virtual int setAxisValue(int, float) { return kPruliNotSupported; }
  virtual int getFontMetrics(GfxFontMetrics*) { return kPruliNotSupported; }
  virtual int getGlyphMetrics(uint32_t, GfxGlyphMetrics*) { return kPruliNotSupported; }
  virtual int getOS2TableInfo(int*) { return kPruliNotSupported; }
  virtual int setFontSize(float) { return kPruliNotSupported; }
  virtual float getFontSize() { return 0; }
  virtual int mapChar(uint32_t) { return -1; }
  virtual void* getFontFace() { return nullptr; }  // the FreeType face, or null
  virtual bool isScalable() { return false; }
  virtual bool hasColor() { return false; }
  virtual bool isAtlas() { return false; }
  // The texture-atlas block of a bitmap font, or null.
  virtual const GfxTextureAtlas* getAtlas() { return nullptr; }
  virtual float getFontScale() { return 1.0f; }

  void* getFontFile() const { return fontFile_; }
  void setFontFile(void* file) { fontFile_ = file; }

 protected:
  void* fontFile_ = nullptr;
};

// The engine's font table.
class gfxfontmanager : public gfxbase {
 public:
  explicit gfxfontmanager(const GfxClientApi& client) : gfxbase(client) {}
  ~gfxfontmanager() override;
  static void operator delete(void*) { __builtin_trap(); }

  virtual GfxId getId() = 0;
  virtual int reset() = 0;
  virtual Graphics::Asset getHandleFromId(uint32_t id) = 0;
  virtual int deleteFont(const Graphics::Asset& asset) = 0;
  virtual gfxfont* getFont(const Graphics::Asset& asset) = 0;
  virtual Graphics::Asset loadFont(uint32_t id, uint8_t tag, const char* path, int faceIndex) = 0;
  virtual Graphics::Asset loadFont(uint32_t id, uint8_t tag, const void* bytes, size_t size, int faceIndex) = 0;
  virtual Graphics::Asset loadAtlas(uint32_t id, uint8_t tag, const void* bytes, size_t size) = 0;
  virtual gfxfont* getFontWithUnicode(uint32_t codePoint, int* glyph) = 0;
  virtual bool isFull() = 0;
};

// Bends glyph runs of an element onto a circle (glyph mode 2). prepare()
// answers 0 when the warper can be used for the run.
class GfxGlyphWarper {
 public:
  virtual ~GfxGlyphWarper() = default;
  virtual int prepare() = 0;
  virtual float getRadius() = 0;
  virtual float getStartAngle() = 0;  // radians
  virtual float getOffset() = 0;
};

namespace Graphics {
namespace Factory {
// The engines, math objects and font managers this build can make; each
// returns null (reported) when it cannot.
gfxengine* createEngineSkia(const GfxClientApi& client);
gfxmath* createMathSkia(const GfxClientApi& client);
gfxfontmanager* createFontsSkia(const GfxClientApi& client, gfx_font_release_func release, void* user);
// The engine on the embedded renderer and its math object (builds that
// have the renderer).
gfxengine* createEngineLumet(const GfxClientApi& client);
gfxmath* createMathLumet(const GfxClientApi& client);
gfxfontmanager* createFontsLumet(const GfxClientApi& client, gfx_font_release_func release, void* user);
}  // namespace Factory
}  // namespace Graphics

template <typename T, typename... Args>
T* gfxNewObject(const GfxClientApi& client, Args&&... args) {
  if (client.allocate == nullptr) {
    fatal_error(__FILE__, __LINE__, nullptr, nullptr, nullptr, kPruliInvalid);
    return nullptr;
  }
  void* memory = client.allocate(kGfxMemoryObject, static_cast<uint32_t>(sizeof(T)), client.user);
  if (memory == nullptr) {
    fatal_error(__FILE__, __LINE__, nullptr, nullptr, nullptr, kPruliNoMemory);
    return nullptr;
  }
  return new (memory) T(client, static_cast<Args&&>(args)...);
}
