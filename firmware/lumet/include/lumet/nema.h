#pragma once

// The renderer's GPU backend: a graphics context that owns one command list
// of the GPU kit and submits it, surfaces over GPU-visible pixel memory, the
// canvas that turns draw calls into kit commands, the kit's flat path
// format and the conversions between the renderer's values and the kit's.
//
// Threads: the render task only; nothing is locked (the surface id counter
// is atomic, surfaces may be made elsewhere).
//
// Memory: nothing is allocated while drawing. GPU paths live in stack
// buffers sized from the source path, stroke outlines in fixed stack
// buffers (100 verbs, 150 points), and one kit paint is reused by every
// draw. A draw that finds the kit out of paints or path handles submits the
// frame once and retries; a second failure drops that draw with a log line.

#include <stddef.h>
#include <stdint.h>

#include "lumet/canvas.h"
#include "lumet/matrix.h"
#include "lumet/paint.h"
#include "lumet/path.h"
#include "nema_vg.h"

namespace lumet {

namespace NemaConversions {
// Colour types 0-7 -> -1, 8, 4, 6, 1, 16, 0, 17; 1 above 7.
uint32_t GetNemaTexFormat(uint8_t colorType);
// The inverse; 0 for a format with no colour type.
uint8_t GetSkColorType(uint32_t format);
// 1 (bilinear) for filter quality 1, else 0 (point sampling).
uint32_t GetNemaSamplingMode(uint8_t quality);
// Red, green and blue premultiplied by alpha, and alpha, as floats 0-255.
void SetNemaColorVG(RGBA_8888 color, color_var_t* out);
// Blend modes 0-5 -> the kit's blend words; others log and give source-over.
uint32_t GetNemaBlendMode(uint32_t blendMode);
// The kit's image object over a bitmap's pixels (GPU address = CPU address).
nema_img_obj_t GetNemaImage(const SkBitmap& bitmap, uint8_t quality);
}  // namespace NemaConversions

// --- Flat GPU paths ----------------------------------------------------------

// The caller's buffer: a 24-byte header (segment count, point count, box),
// room for `maxPoints` points (x, y floats) and `maxVerbs` segment codes.
// The buffer is 4-byte aligned.
struct NemaPathStorage {
  uint8_t* buffer;
  uint32_t size;
  uint32_t maxVerbs;
  uint32_t maxPoints;
};

// Segment codes are the kit's: 0 close, 1 move, 2 line, 5 quadratic, 6 cubic.
struct NemaPath {
  uint32_t* verbCount = nullptr;
  uint32_t* pointCount = nullptr;
  float* bbox = nullptr;  // min x, min y, max x, max y
  float* points = nullptr;
  uint8_t* verbs = nullptr;

  bool isNull() const { return verbCount == nullptr; }
  // Appends one segment with three points; the caller has made sure that
  // they fit.
  void addData(uint8_t code, SkPoint p0, SkPoint p1, SkPoint p2);
  // From the buffer start to the end of the segments (24 when empty).
  size_t byteSize() const;
};

class NemaPathBuilder : public PathInterface {
 public:
  // The bytes of a buffer for `verbs` segments and `points` points, as the
  // callers round them: (verbs + 8 points + 27) down to a multiple of 4.
  static constexpr uint32_t BufferBytes(uint32_t verbs, uint32_t points) {
    return (verbs + 8 * points + 27) & ~3u;
  }
  // The path converted into `buffer` with exactly its own capacity; an
  // all-null view when `size` is short. Conic segments are left out.
  static NemaPath MakeFromPath(uint8_t* buffer, uint32_t size, const SkPath& path);
  // A view over a buffer that was built before.
  static NemaPath MakeClone(uint8_t* buffer);

  explicit NemaPathBuilder(const NemaPathStorage& storage);

  void rewind() override;
  bool empty() override;
  void moveTo(SkPoint p) override;
  void lineTo(SkPoint p) override;
  void quadTo(SkPoint p1, SkPoint p2) override;
  void cubicTo(SkPoint p1, SkPoint p2, SkPoint p3) override;
  void arcTo(const SkRect& oval, float start, float sweep, bool forceMoveTo) override;
  void close() override;
  bool getLastPt(SkPoint* p) override;
  bool getFirstContourPt(SkPoint* p) override;

  // Writes the box, packs the segments behind the points used, logs what did
  // not fit.
  NemaPath build();
  size_t requestedSegments() const { return requestedSegments_; }
  size_t requestedPoints() const { return requestedPoints_; }

 private:
  bool trackSegmentSpace(uint32_t points);
  void append(uint8_t code, const SkPoint* pts, int count);
  void resetState();

  NemaPathStorage storage_;
  NemaPath view_;
  bool hasLast_ = false, hasFirst_ = false;
  SkPoint last_{0, 0}, first_{0, 0};
  float minX_, minY_, maxX_, maxY_;
  size_t requestedSegments_ = 0, requestedPoints_ = 0;
};

// --- Context and surfaces --------------------------------------------------

enum class SkSubmitType : uint8_t { kAsync = 0, kSync = 1 };

class SkSurface;
class SkNemaSurface;

// Where a context makes surfaces: `allocate` null when there is no room.
class SkAllocator {
 public:
  virtual ~SkAllocator() = default;
  virtual void* allocate(size_t size, size_t alignment) = 0;
  virtual void deallocate(void* block) = 0;
};

// A surface with the allocator it came from; destroys it on reset.
class SkSurfaceHandle {
 public:
  SkSurfaceHandle() = default;
  SkSurfaceHandle(SkAllocator* allocator, SkSurface* surface)
      : allocator_(allocator), surface_(surface) {}
  SkSurfaceHandle(SkSurfaceHandle&& o) noexcept : allocator_(o.allocator_), surface_(o.surface_) {
    o.surface_ = nullptr;
  }
  SkSurfaceHandle& operator=(SkSurfaceHandle&& o) noexcept;
  SkSurfaceHandle(const SkSurfaceHandle&) = delete;
  SkSurfaceHandle& operator=(const SkSurfaceHandle&) = delete;
  ~SkSurfaceHandle() { reset(); }
  void reset();
  SkSurface* get() const { return surface_; }
  SkSurface* operator->() const { return surface_; }
  explicit operator bool() const { return surface_ != nullptr; }

 private:
  SkAllocator* allocator_ = nullptr;
  SkSurface* surface_ = nullptr;
};

class SkGraphicsContext {
 public:
  struct SubmitResult {
    bool success;
    bool complete;
    uint32_t value;
  };
  virtual ~SkGraphicsContext() = default;
  virtual SubmitResult submit(SkSubmitType type) = 0;
  virtual void asyncSubmitComplete(int id) = 0;
  virtual SkSurfaceHandle makeSurface(const SkBitmap& bitmap, SkCanvasStateStorage* storage,
                                      SkAllocator* allocator) = 0;
};

class SkSurface {
 public:
  virtual ~SkSurface() = default;
  virtual SkCanvas* getCanvas() = 0;
  virtual void clear(RGBA_8888 color) = 0;
  virtual void clear(const SkIRect& rect, RGBA_8888 color) = 0;
  // Null: the whole surface.
  virtual void setClipRect(const SkIRect* rect) = 0;
  virtual SkIRect getClipRect() const = 0;
  virtual SkGraphicsContext* graphicsContext() const = 0;
};

class SkNemaGraphicsContext : public SkGraphicsContext {
 public:
  using SubmitFn = SubmitResult (*)(SkSubmitType type, nema_cmdlist_t* list);

  // A size below 1 takes the kit's default list size.
  explicit SkNemaGraphicsContext(int32_t commandListSize);
  SkNemaGraphicsContext(SubmitFn submit, int32_t commandListSize);
  SkNemaGraphicsContext(SubmitFn submit, const nema_cmdlist_t& list);
  ~SkNemaGraphicsContext() override;
  SkNemaGraphicsContext(const SkNemaGraphicsContext&) = delete;
  SkNemaGraphicsContext& operator=(const SkNemaGraphicsContext&) = delete;

  // Always synchronous; unpins the glyph cache once the GPU is done.
  SubmitResult submit(SkSubmitType type) override;
  // Asynchronous completion is not built in: a fatal stop.
  [[noreturn]] void asyncSubmitComplete(int id) override;
  // Null (with a log line) for pixels not 8-byte aligned or rows shorter
  // than the width; null without one when the allocator has no room.
  SkSurfaceHandle makeSurface(const SkBitmap& bitmap, SkCanvasStateStorage* storage,
                              SkAllocator* allocator) override;

  // Binds the surface as the destination (free when it already is); null
  // unbinds. The surface's id, 0 for null.
  uint32_t setActiveSurface(SkNemaSurface* surface);
  void releaseSurface(SkNemaSurface* surface);
  // Logs "Nema err: %x. vg_err: %x. %s" and answers true when the kit has
  // an error to report.
  static bool CheckDriverState(const char* message);
  static SubmitResult defaultSubmitFn(SkSubmitType type, nema_cmdlist_t* list);

  // The shared kit paint, created again when missing (null when the kit has
  // none to give).
  NEMA_VG_PAINT_HANDLE paint();
  bool hasPaint() const { return paint_ != nullptr; }
  NEMA_VG_PAINT_HANDLE createPaint();
  nema_cmdlist_t* commandList() { return &list_; }
  SkNemaSurface* activeSurface() const { return active_; }

 private:
  uint32_t reserved_ = 0;
  SubmitFn submitFn_;
  nema_cmdlist_t list_;
  NEMA_VG_PAINT_HANDLE paint_ = nullptr;
  SkNemaSurface* active_ = nullptr;
  uint32_t activeId_ = 0;
};

namespace priv {

class SkNemaCanvas : public SkCanvas {
 public:
  SkNemaCanvas(const SkImageInfo& info, SkCanvasStateStorage* storage, SkNemaSurface* surface)
      : SkCanvas(info, storage), surface_(surface) {}

  void drawRect(const SkRect& rect, const SkPaint& paint) override;
  void drawPath(const SkPath& path, const SkPaint& paint) override;
  void drawBitmap(const SkBitmap& bitmap, float x, float y, const SkPaint& paint) override;
  void drawBitmapRect(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                      const SkPaint& paint, const SkSamplingOptions& sampling) override;
  void drawBitmapRectWithTint(const SkBitmap& bitmap, const SkIRect& src, const SkRect& dst,
                              const SkPaint& paint, RGBA_8888 tint,
                              const SkSamplingOptions& sampling) override;
  void drawLine(float x0, float y0, float x1, float y1, const SkPaint& paint) override;
  void drawCircle(float cx, float cy, float radius, const SkPaint& paint) override;
  void drawRoundRect(const SkRect& rect, float rx, float ry, const SkPaint& paint) override;
  void drawSimpleText(const void* text, size_t byteLength, SkTextEncoding encoding, float x,
                      float y, const SkFont& font, const SkPaint& paint) override;
  void drawTextBlob(const SkTextBlob& blob, float x, float y, const SkPaint& paint) override;
  void flush() override;
  void drawArcImpl(const SkRect& oval, float start, float sweep, bool useCenter,
                   const SkPaint& paint) override;

  // The shared kit paint set from `paint`; null when nothing is to be drawn.
  NEMA_VG_PAINT_HANDLE getNemaPaint(const SkPaint& paint, SkPathFillType fill);
  // Draws a built GPU path with a prepared kit paint.
  void drawPath(const NemaPath& path, NEMA_VG_PAINT_HANDLE nemaPaint);
  // One glyph through the glyph cache, its advance out; when the cache
  // has no room beside the pinned entries, one submit and a retry.
  bool drawGlyphAsPathFlushIfNeeded(const SkFont& font, const SkPaint& paint, SkGlyphID glyph,
                                    NEMA_VG_PAINT_HANDLE nemaPaint, float* advance);
  bool drawGlyphAsBitmapFlushIfNeeded(const SkFont& font, const SkPaint& paint, SkGlyphID glyph,
                                      float* advance);

 private:
  bool activate();
  // The paint's shader on the kit paint (a solid colour for kinds the kit
  // cannot draw).
  void applyShader(NEMA_VG_PAINT_HANDLE nemaPaint, const SkPaint& paint);
  // The kit paint samples the bitmap through `textureMatrix` (canvas x
  // local), tinted.
  void applyTexture(NEMA_VG_PAINT_HANDLE nemaPaint, const SkPaint& paint, const SkBitmap& bitmap,
                    uint8_t quality, const SkMatrix& textureMatrix, RGBA_8888 tint);
  void drawStrokedPath(const SkPath& path, const SkPaint& paint, NEMA_VG_PAINT_HANDLE nemaPaint);
  // The four quarter arcs of the base canvas, drawn as a path.
  void drawRoundRectAsPath(const SkRect& rect, float rx, float ry, const SkPaint& paint);
  nema_matrix3x3_t* kitMatrix();
  // Glyphs drawn by outline (stroked, shaded) or from cached bitmaps; the
  // matrix of glyph i is place(i, matrix at the call, advance of glyph
  // i - 1). False when a glyph failed (logged) or nothing is to be drawn.
  template <typename Place>
  bool drawGlyphs(const SkFont& font, const SkPaint& paint, const SkGlyphID* glyphs, int count,
                  Place place, float* lastAdvance);

  SkNemaSurface* surface_;
  float matrixCopy_[3][3];
};

}  // namespace priv

class SkNemaSurface : public SkSurface {
 public:
  SkNemaSurface();
  SkNemaSurface(SkNemaGraphicsContext* context, const SkImageInfo& info, int32_t stride,
                SkCanvasStateStorage* storage, void* pixels);
  // The canvas's colour type from the kit format.
  SkNemaSurface(SkNemaGraphicsContext* context, uint16_t width, uint16_t height, uint32_t format,
                int32_t stride, SkCanvasStateStorage* storage, void* pixels);
  ~SkNemaSurface() override;
  SkNemaSurface(const SkNemaSurface&) = delete;
  SkNemaSurface& operator=(const SkNemaSurface&) = delete;

  // Null for a surface of no width or height.
  SkCanvas* getCanvas() override;
  void clear(RGBA_8888 color) override;
  void clear(const SkIRect& rect, RGBA_8888 color) override;
  void setClipRect(const SkIRect* rect) override;
  SkIRect getClipRect() const override { return clip_; }
  SkGraphicsContext* graphicsContext() const override { return context_; }

  SkNemaGraphicsContext* context() const { return context_; }
  uint32_t id() const { return id_; }
  void* pixels() const { return pixels_; }
  int32_t stride() const { return stride_; }
  uint32_t format() const { return format_; }
  const SkImageInfo& imageInfo() const { return canvas_.imageInfo(); }

 private:
  SkNemaGraphicsContext* context_ = nullptr;
  int32_t stride_ = 0;
  void* pixels_ = nullptr;
  uint32_t format_ = 0;
  SkIRect clip_{0, 0, 0, 0};
  priv::SkNemaCanvas canvas_;
  uint32_t id_;
};

// A surface over a caller's bitmap.
class NemaBitmapBackedSurface : public SkNemaSurface {
 public:
  NemaBitmapBackedSurface(const SkBitmap& bitmap, SkNemaGraphicsContext* context,
                          SkCanvasStateStorage* storage);
};

}  // namespace lumet
