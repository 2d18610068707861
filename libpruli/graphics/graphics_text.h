#pragma once

// Text through the graphics layer: shaped runs of one font drawn straight
// or bent onto a circle. The run iterator stands at a run (its next shapes
// are that run's); the call walks the run's shapes.

#include <stdint.h>

#include "gl/gfx_engine.h"
#include "text/textlayout.h"

// Bends an element's glyphs onto a circle of the given radius from a start
// angle (radians, from 3 o'clock).
class GfxCircularGlyphWarper : public GfxGlyphWarper {
 public:
  GfxCircularGlyphWarper(float radius, float offset, float start)
      : radius_(radius), offset_(offset), start_(start) {}
  int prepare() override { return radius_ > 0 ? 0 : kPruliInvalid; }
  float getRadius() override { return radius_; }
  float getStartAngle() override { return start_; }
  float getOffset() override { return offset_; }

 private:
  float radius_, offset_, start_;
};

// Style flags are the canvas's text style word 1 (right to left, underline,
// weight, glyph warping). The advance out is x plus the pen's travel.
int draw_graphics_shaped_text(void* graphics, gfxfont* font, lineruniterator* it, float x, float y,
                              uint32_t style, float letter_spacing, float line_offset,
                              float* out_advance, float opacity, float brightness,
                              const GfxBrush* brush, const GfxStroke* stroke, int paint_order);
// Glyphs on a circle around (cx, cy + radius); the start angle is degrees
// clockwise from 12 o'clock, and the advance in/out is the distance along
// the circle already used (it places this run after the ones before).
int draw_graphics_shaped_text_arc(void* graphics, gfxfont* font, lineruniterator* it, float cx,
                                  float cy, float radius, float start, uint32_t style,
                                  float letter_spacing, float line_offset, float* in_out_advance,
                                  float opacity, float brightness, const GfxBrush* brush,
                                  const GfxStroke* stroke, int paint_order);
// The bitmap-font form of draw_graphics_shaped_text: each glyph is drawn
// from its rectangle of the font's texture atlas, found by character, then
// by glyph id, else the rectangle of character 0 (logged). Drawing mode
// only.
int draw_graphics_atlas_text(void* graphics, gfxfont* font, lineruniterator* it, float x, float y,
                             uint32_t style, float letter_spacing, float line_offset,
                             float* out_advance, float opacity, float brightness,
                             const GfxBrush* brush, const GfxStroke* stroke, int paint_order);
