#pragma once

// The graphics object and the helpers its source files share.

#include <stdint.h>

#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "graphics/graphics.h"

struct GraphicsRecord {
  gluecontext* ctx;
  int viewport[5];
  uint8_t mode;
  int16_t select_x, select_y;
  int16_t name_count;  // -1 after an overflow
  int32_t current_hit;
  int32_t current_name;
  int32_t names[kGraphicsNameListSize];
  GraphicsArea area;
};

namespace graphics_detail {

inline GraphicsRecord* Record(void* graphics) { return static_cast<GraphicsRecord*>(graphics); }

// The context's engine, or null.
inline gfxengine* Engine(const GraphicsRecord* g) {
  return g == nullptr ? nullptr : static_cast<gfxengine*>(glueGetGfx(g->ctx));
}

inline bool Measuring(const GraphicsRecord* g) {
  return (g->mode & (kGraphicsModeSelect | kGraphicsModeTracking | kGraphicsModeAriaLabel |
                     kGraphicsModeBoundingBox)) != 0;
}
inline bool Selecting(const GraphicsRecord* g) { return (g->mode & kGraphicsModeSelect) != 0; }
inline bool Drawing(const GraphicsRecord* g) { return (g->mode & kGraphicsModeDrawing) != 0; }

// Transforms the rectangle's corners through the engine matrix and merges
// their pixel area into the paint area (the measuring modes other than
// select).
int TrackRect(GraphicsRecord* g, float x, float y, float width, float height);
// Merges the pixel area of untransformed box corners.
int TrackBox(GraphicsRecord* g, const GfxRect& box);
// Hit test of an arc band; on a hit the current hit takes `color`.
int ArcHit(GraphicsRecord* g, float cx, float cy, float rx, float ry, float inner_rx,
           float inner_ry, float start, float sweep, bool round_caps, float cap_radius,
           int32_t color);

// The underline of a straight run whose pen travelled `pen` (negative for
// right to left), in the run's translated space.
int DrawUnderline(GraphicsRecord* g, float pen, float spacing, uint32_t style, float opacity,
                  float brightness, const GfxBrush* brush, const GfxStroke* stroke,
                  int paint_order);

}  // namespace graphics_detail

// One engine element: begin opens it, end closes it once; the destructor
// closes an element still open.
class GfxScopedDraw {
 public:
  explicit GfxScopedDraw(gfxengine* engine) : engine_(engine) {}
  ~GfxScopedDraw() { end(); }
  GfxScopedDraw(const GfxScopedDraw&) = delete;
  GfxScopedDraw& operator=(const GfxScopedDraw&) = delete;

  int begin(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
            gfxfont* font, int paint_order) {
    return begin(properties, brush, stroke, font, 1, nullptr, paint_order);
  }
  int begin(const Graphics::Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
            gfxfont* font, int glyph_mode, GfxGlyphWarper* warper, int paint_order) {
    skip_ = false;
    int result = engine_->beginElement(properties, brush, stroke, font, glyph_mode, warper,
                                       paint_order, &skip_);
    if (result == 0) open_ = true;
    return result;
  }
  int end() {
    if (!open_) return 0;
    open_ = false;
    return engine_->endElement();
  }
  bool skip() const { return skip_; }

 private:
  gfxengine* engine_;
  bool open_ = false;
  bool skip_ = false;
};
