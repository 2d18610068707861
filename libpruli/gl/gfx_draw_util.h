#pragma once

// The state of the element an engine is drawing: opened by beginElement,
// closed by endElement. One draw call becomes at most two paint passes, a
// fill pass and a stroke pass, in the order the element asks for.

#include <stdint.h>

#include "gl/gfx_types.h"

class gfxengine;
class gfxfont;
class GfxGlyphWarper;

namespace Graphics {

struct Properties;

// The engine's own form of a brush: colours as 0..1 floats.
struct Brush {
  int32_t type;  // 0 none, 1 solid, 2 linear, 3 radial
  float start[2];
  float color0[4];
  float end[2];
  float color1[4];

  static Brush Make(const GfxBrush* brush);
};

// Paint passes.
enum { kPassNone = 0, kPassFill = 1, kPassStroke = 2 };

}  // namespace Graphics

struct GfxPaintLayer {
  int first;
  int second;
};

namespace Graphics {

class DrawUtil {
 public:
  explicit DrawUtil(gfxengine* engine) : engine_(engine) {}

  // True when there is something to draw; 22 is reported when an element is
  // already open.
  bool enter(const GfxRect& rect, const Properties& properties, const GfxBrush* brush, const GfxStroke* stroke,
             gfxfont* font, int glyphMode, GfxGlyphWarper* warper, int paintOrder);
  // The first pass and its brush; 0 outside an element (reported).
  int first(const Brush** brush);
  // The next pass, 0 after the last.
  int next(const Brush** brush);
  void exit();
  void updateRect(const GfxRect& rect) { rect_ = rect; }
  bool isFilled() const { return passes_[0] == kPassFill || passes_[1] == kPassFill; }
  bool isStroked() const { return passes_[0] == kPassStroke || passes_[1] == kPassStroke; }
  static void getPaintLayers(float opacity, const GfxBrush* brush, const GfxStroke* stroke, int paintOrder,
                             GfxPaintLayer* layers);

  bool inElement() const { return inElement_; }
  const GfxRect& rect() const { return rect_; }
  float opacity() const { return opacity_; }
  float brightness() const { return brightness_; }
  float strokeWidth() const { return strokeWidth_; }
  bool roundCap() const { return roundCap_; }
  gfxfont* font() const { return font_; }
  int glyphMode() const { return glyphMode_; }
  GfxGlyphWarper* warper() const { return warper_; }

  // The glyph batch: ids with a position (x, y) or a transform (scaled
  // cosine, scaled sine, x, y) each.
  static constexpr int kGlyphBatch = 64;
  int pendingGlyphs() const { return pending_; }
  bool batchFull() const { return pending_ >= kGlyphBatch; }
  void addGlyph(uint16_t glyph, float a, float b, float c, float d) {
    glyphs_[pending_] = glyph;
    float* v = &values_[pending_ * 4];
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = d;
    ++pending_;
  }
  const uint16_t* glyphs() const { return glyphs_; }
  const float* glyphValues() const { return values_; }
  void clearGlyphs() { pending_ = 0; }

 private:
  int pass(int index, const Brush** brush);

  gfxengine* engine_;
  bool inElement_ = false;
  float opacity_ = 0;
  float brightness_ = 0;
  GfxRect rect_{};
  Brush fill_{};
  bool strokeKind_ = false;
  bool roundCap_ = false;
  float strokeWidth_ = 0;
  Brush strokeBrush_{};
  gfxfont* font_ = nullptr;
  int glyphMode_ = 3;
  GfxGlyphWarper* warper_ = nullptr;
  int passes_[2] = {0, 0};
  int cursor_ = 0;
  uint16_t glyphs_[kGlyphBatch] = {};
  float values_[kGlyphBatch * 4] = {};
  int pending_ = 0;
};

}  // namespace Graphics
