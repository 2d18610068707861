#pragma once

// The graphics engine on the embedded renderer: every draw ends on the
// Lumet canvas of the surface the engine renders into (its system
// surface). It is small by design: one texture at a time (its draws run
// before its pixels are released, as the GPU reads them late), no off-screen
// surfaces, masks, clip stack or recording, two-stop gradients, circles for
// ovals and 3x3 matrices (GLMatrix layout 4, row order).
//
// Arc outlines and gradient shaders are built once and kept in per-engine
// caches of fixed pages (PreprocessedArc, PreprocessedShader); the engine
// cleans them at the end of every frame, releasing what the frame did not
// use. Once the pages exist nothing is allocated while drawing except the
// temporary path of a serialized path draw.

#include <stddef.h>
#include <stdint.h>

#include "gl/gfx_draw_util.h"
#include "gl/gfx_engine.h"
#include "lumet/canvas.h"
#include "lumet/nema.h"
#include "lumet/paint.h"
#include "lumet/path.h"

// GLMatrix layout of a 3x3 renderer matrix: m[0..8] in row order.
enum { kGLMatrixLayoutLumet = 4 };

// Float equality of the engine's keys and line tests.
inline bool gfxEqualf(float a, float b) {
  float d = a - b;
  return d < 1e-5f && d > -1e-5f;
}

// 3x3 matrix arithmetic on GLMatrix values of layout 4.
class GfxMathLumet : public gfxmath {
 public:
  explicit GfxMathLumet(const GfxClientApi& client) : gfxmath(client) {}

  GfxId getId() override { return GfxIdLumet; }
  int setIdentityMatrix(GLMatrix* matrix) override;
  int translateMatrix(GLMatrix* matrix, float x, float y, float z) override;
  int rotateMatrix(GLMatrix* matrix, float degrees, float x, float y, float z) override;
  int multiplyMatrix(GLMatrix* a, const GLMatrix* b) override;
  int scaleMatrix(GLMatrix* matrix, float x, float y, float z) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector2* vectors, int count) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector3* vectors, int count) override;
  int mapVectors(const GLMatrix* matrix, Graphics::Vector4* vectors, int count) override;
  // Degrees, from the matrix's first column: a quarter turn reads 90.
  float getRotationZ(const GLMatrix* matrix) override;
  bool invertMatrix(GLMatrix* matrix) override;
  bool isIdentity(const GLMatrix* matrix) override;

  static lumet::SkMatrix ToSk(const GLMatrix& matrix);
  static void FromSk(const lumet::SkMatrix& sk, GLMatrix* matrix);
};

namespace Graphics {

// A paged cache: pages of N entries with S bytes of value data each, the
// first page inside the object, more from the engine's allocator. New and
// reused entries go to the head of the used list (newest first).
template <typename Key, int N, int S>
class PreprocessedStorage {
 public:
  struct Entry {
    Entry* next;
    Key key;
    uint32_t header;  // low byte: use counter; the rest is the user's
    alignas(8) uint8_t data[S];
  };
  struct Page {
    Page* next;
    Entry entries[N];
  };
  using Release = void (*)(uint8_t* data);

  PreprocessedStorage() = default;
  PreprocessedStorage(const PreprocessedStorage&) = delete;
  PreprocessedStorage& operator=(const PreprocessedStorage&) = delete;

  void init() {
    if (first_.next != nullptr || free_ != nullptr || used_ != nullptr) return;
    linkFree(&first_);
  }
  // The entry of an equal key, or null; lookups do not reorder.
  Entry* find(const Key& key) {
    for (Entry* e = used_; e != nullptr; e = e->next) {
      if (e->key == key) return e;
    }
    return nullptr;
  }
  // At most this many pages beyond the first: a frame that asks for ever
  // new keys reuses (or is refused) instead of taking memory without end.
  static constexpr int kMaxExtraPages = 7;

  Entry* allocate(gfxbase* engine, const Key& key, bool allowReuse) {
    Entry* taken = nullptr;
    if (free_ == nullptr && engine != nullptr && extraPages_ < kMaxExtraPages) {
      auto* page = static_cast<Page*>(engine->allocMemory(kGfxMemoryCache, sizeof(Page)));
      if (page != nullptr) {
        page->next = nullptr;
        Page* last = &first_;
        while (last->next != nullptr) last = last->next;
        last->next = page;
        ++extraPages_;
        linkFree(page);
      }
    }
    if (free_ != nullptr) {
      taken = free_;
      free_ = taken->next;
    } else if (allowReuse && used_ != nullptr) {
      // The oldest entry: the tail of the used list.
      Entry** link = &used_;
      while ((*link)->next != nullptr) link = &(*link)->next;
      taken = *link;
      *link = nullptr;
    } else {
      return nullptr;
    }
    taken->next = used_;
    used_ = taken;
    taken->key = key;
    taken->header = 0;
    return taken;
  }
  static void use(Entry* e) {
    if ((e->header & 0xFF) != 0xFF) ++e->header;
  }
  // Entries not used since the previous clean go back to the free list.
  void clean(bool resetCounters, Release release) {
    Entry** link = &used_;
    while (*link != nullptr) {
      Entry* e = *link;
      if ((e->header & 0xFF) == 0) {
        *link = e->next;
        e->next = free_;
        free_ = e;
        if (release != nullptr) release(e->data);
      } else {
        if (resetCounters) e->header &= ~0xFFu;
        link = &e->next;
      }
    }
  }
  void flush(Release release) {
    while (used_ != nullptr) {
      Entry* e = used_;
      used_ = e->next;
      e->header &= ~0xFFu;
      if (release != nullptr) release(e->data);
      e->next = free_;
      free_ = e;
    }
  }
  // flush, then every extra page back to the engine; init must follow.
  void reset(gfxbase* engine, Release release) {
    flush(release);
    Page* page = first_.next;
    while (page != nullptr) {
      Page* next = page->next;
      if (engine != nullptr) engine->freeMemory(page);
      page = next;
    }
    first_.next = nullptr;
    extraPages_ = 0;
    free_ = nullptr;
    used_ = nullptr;
  }
  int extraPages() const { return extraPages_; }
  int usedCount() const {
    int n = 0;
    for (Entry* e = used_; e != nullptr; e = e->next) ++n;
    return n;
  }

  static constexpr int kMemoryCategory = 5;

 private:
  enum { kGfxMemoryCache = kMemoryCategory };
  void linkFree(Page* page) {
    for (int i = N - 1; i >= 0; --i) {
      page->entries[i].next = free_;
      free_ = &page->entries[i];
    }
  }

  Page first_{};
  Entry* free_ = nullptr;
  Entry* used_ = nullptr;
  int extraPages_ = 0;
};

struct ArcFill {
  float width, height, thickness, start, sweep;
  uint32_t zero[2];
  uint8_t roundCap;
  bool operator==(const ArcFill& o) const {
    return gfxEqualf(width, o.width) && gfxEqualf(height, o.height) && gfxEqualf(thickness, o.thickness) &&
           gfxEqualf(start, o.start) && gfxEqualf(sweep, o.sweep) && roundCap == o.roundCap;
  }
};

struct ArcStroke {
  float width, height, thickness, start, sweep, strokeWidth;
  uint32_t zero[2];
  uint8_t roundCap;
  bool operator==(const ArcStroke& o) const {
    return gfxEqualf(width, o.width) && gfxEqualf(height, o.height) && gfxEqualf(thickness, o.thickness) &&
           gfxEqualf(start, o.start) && gfxEqualf(sweep, o.sweep) && gfxEqualf(strokeWidth, o.strokeWidth) &&
           roundCap == o.roundCap;
  }
};

struct GradientInfo {
  lumet::RGBA_8888 c0, c1;
  lumet::SkPoint p0, p1;
  bool operator==(const GradientInfo& o) const {
    return c0 == o.c0 && c1 == o.c1 && p0.fX == o.p0.fX && p0.fY == o.p0.fY && p1.fX == o.p1.fX && p1.fY == o.p1.fY;
  }
};

// A ready path: verbs and points in place, with their counts.
struct PathData {
  const uint8_t* verbs;
  const lumet::SkPoint* points;
  int verbCount, pointCount, contourCount;
};

// The arc-band builder over renderer paths, pieces of at most 360 degrees.
struct ArcPath {
  static constexpr float kPieceLimit = 360.0f;
  static bool is_full_circle(float sweep) { return sweep > 360.0f || gfxEqualf(sweep, 360.0f); }
  static void arcTo(lumet::SkPath& path, const lumet::SkRect& oval, float start, float sweep, bool forceMove);
  // Direction 0: outer edge first; 1: inner edge first.
  static void append(lumet::SkPath& path, int direction, float x, float y, float width, float height, float thickness,
                     float start, float sweep, float outerExtension, float innerExtension, bool roundCap);
  static void appendStroked(lumet::SkPath& path, float x, float y, float width, float height, float thickness,
                            float start, float sweep, float strokeWidth, bool roundCap);
};

class PreprocessedArc {
 public:
  static constexpr int kFillPoints = 66, kFillVerbs = 18;
  static constexpr int kStrokePoints = 132, kStrokeVerbs = 36;
  using FillStorage = PreprocessedStorage<ArcFill, 16, 552>;
  using StrokeStorage = PreprocessedStorage<ArcStroke, 16, 1104>;
  static_assert(kFillPoints * 8 + kFillVerbs <= 552, "filled arc fits its entry");
  static_assert(kStrokePoints * 8 + kStrokeVerbs <= 1104, "stroked arc fits its entry");

  ~PreprocessedArc();
  void init(gfxbase* engine);
  bool generateFilledArc(float width, float height, float thickness, float start, float sweep, bool roundCap,
                         PathData* out);
  bool generateStrokedArc(float width, float height, float thickness, float start, float sweep, float strokeWidth,
                          bool roundCap, PathData* out);
  void clean();
  // Test access.
  FillStorage& fills() { return fill_; }
  StrokeStorage& strokes() { return stroke_; }

 private:
  gfxbase* engine_ = nullptr;
  FillStorage fill_;
  StrokeStorage stroke_;
};

class PreprocessedShader {
 public:
  struct GradientData {
    lumet::SkShader::Storage storage;
    lumet::RGBA_8888 colors[2];
    lumet::SkShader shader;
  };
  using Storage = PreprocessedStorage<GradientInfo, 32, 472>;
  static_assert(sizeof(GradientData) <= 472, "gradient data fits its entry");

  ~PreprocessedShader();
  void init(gfxbase* engine);
  lumet::SkShader* getLinearGradient(lumet::SkPoint p0, lumet::SkPoint p1, lumet::RGBA_8888 c0, lumet::RGBA_8888 c1);
  lumet::SkShader* getRadialGradient(lumet::SkPoint p0, lumet::SkPoint p1, lumet::RGBA_8888 c0, lumet::RGBA_8888 c1);
  void clean();
  static void cleanup_linear(uint8_t* data);
  Storage& linear() { return linear_; }
  Storage& radial() { return radial_; }

 private:
  lumet::SkShader* get(Storage& storage, int kind, lumet::SkPoint p0, lumet::SkPoint p1, lumet::RGBA_8888 c0,
                       lumet::RGBA_8888 c1);
  gfxbase* engine_ = nullptr;
  Storage linear_;
  Storage radial_;
};

}  // namespace Graphics

class GfxEngineLumet : public gfxengine {
 public:
  static constexpr int kMaxSaveDepth = 32;

  explicit GfxEngineLumet(const GfxClientApi& client);
  ~GfxEngineLumet() override;
  static void operator delete(void*) { __builtin_trap(); }

  GfxId getId() override { return GfxIdLumet; }
  const char* getName() override { return "lumet"; }
  int deactivate() override;
  int reset() override;
  int flush() override;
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
  gfxfontmanager* createFonts(const GfxClientApi& client, gfx_font_release_func release, void* user) override;
  int onDrawElementCompleted() override;

  // After the operations of gfxengine.
  virtual void* getFramebufferSurface() { return getSystemSurface(); }
  // The current surface's canvas, or null outside a frame.
  virtual lumet::SkCanvas* getCanvas();
  virtual lumet::SkSurface* getLumetSurface() { return surface_; }
  virtual int drawLumetPath(const GLPathData& path, lumet::SkPathFillType fill, const lumet::SkPaint& paint);
  virtual int drawPathData(const Graphics::PathData& path, const lumet::SkPaint& paint);
  virtual int getSkColorType() { return 4; }
  // Whether a draw needs the frame to be submitted first: never here.
  virtual int needsSubmit() { return 0; }
  virtual int setClipRect(const GfxRect* rect);

  int strokeArc(const lumet::SkRect& oval, float start, float sweep, float thickness, bool startCap, bool endCap,
                const lumet::SkPaint& paint);
  int fillArc(const lumet::SkRect& oval, float start, float sweep, float thickness, bool roundCap,
              const lumet::SkPaint& paint);
  int applyBrush(const GfxRect& rect, const Graphics::Properties& properties, const Graphics::Brush& brush,
                 lumet::SkPaint* paint);
  int flushText();
  void endRender();
  bool inRender() const { return inRender_; }
  Graphics::PreprocessedArc& arcs() { return arcs_; }
  Graphics::PreprocessedShader& shaders() { return shaders_; }
  const Graphics::DrawUtil& drawClient() const { return draw_; }

 private:
  // The paint of one pass; false (reported) for a bad brush.
  bool layerPaint(int pass, const GfxRect& rect, const Graphics::Brush& brush, lumet::SkPaint* paint);
  // Every pass of the open element over `rect`, painted by paintOne.
  template <typename Paint>
  int paintPasses(const GfxRect& rect, Paint paintOne);
  // The same with the brush's gradient points relative to `brushRect`.
  template <typename Paint>
  int paintPasses(const GfxRect& rect, const GfxRect& brushRect, Paint paintOne);
  void releaseTexture();

  GfxMathLumet math_;
  Graphics::DrawUtil draw_{this};
  lumet::SkSurface* surface_ = nullptr;
  bool inRender_ = false;
  Graphics::Asset target_{};
  Graphics::PreprocessedShader shaders_;
  Graphics::PreprocessedArc arcs_;
  // The one texture.
  Graphics::Asset texture_{};
  lumet::SkBitmap bitmap_{};
  void* texturePixels_ = nullptr;
  // A draw of the texture is recorded and not yet run.
  bool texturePending_ = false;
};
