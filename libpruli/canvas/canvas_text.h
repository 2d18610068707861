#pragma once

// Text elements through the canvas: one laid-out line, straight or on an
// arc, painted span by span.

#include <stdint.h>

#include "canvas/canvas.h"
#include "gl/gfx_engine.h"
#include "text/textlayout.h"

// One styled range of an element's text. Brightness and opacities are 8.8
// fixed point with 0x8000 undefined and 0xC000 inherit.
typedef struct CanvasTextSpan {
  int16_t start, length;
  int16_t next;  // index of the next span; negative ends the chain
  int16_t brightness, opacity, fill_opacity;
  uint32_t fill_color;
  float stroke_width, stroke_percent;
  uint8_t stroke_flags;  // bit 0: no stroke width
  uint32_t stroke_color;
  int16_t stroke_opacity;
  uint8_t cap, paint_order;
} CanvasTextSpan;

// A span value in the canvas's 16.16 form.
int32_t canvas_span_fixed(int16_t value);

// From the span at *index, follows the chain to the span holding the text
// position; the run reaches to the nearest of that span's end, the next
// span's start and the text end. Paint resolves through the canvas with
// the span's values (the element's alone in a gap between spans).
int find_next_text_span(void* canvas, int visibility, int position, int text_end, int span_count,
                        const CanvasTextSpan* spans, int* index, int* out_run_length,
                        int32_t* out_opacity, uint32_t* out_fill, int32_t* out_brightness);

// The box of text on an arc around (cx, cy) between two angles (degrees
// clockwise from 12 o'clock): hit-tested in select mode, else merged into
// the paint area.
int get_canvas_textarc_bounding_box(void* canvas, float cx, float cy, float radius, float start,
                                    float end, float ascent, float descent, float stroke_width);

// Draws line 0 of the layout at (x, y), the top of the text; with a radius
// the line runs along a circle whose top is at (x, y). `style` is the
// resolved text style (null: the context's). 75 in drawing mode when the
// overflow keyword is "error" and the line did not fit.
int draw_canvas_shaped_text(void* canvas, gfxfontmanager* fonts, int32_t plane, int16_t layer,
                            CanvasLength x, CanvasLength y, CanvasLength width,
                            CanvasLength max_width, CanvasLength line_offset, CanvasLength radius,
                            CanvasLength start, int display, int32_t opacity, const uint32_t* style,
                            int alignment, int overflow, int span_count,
                            const CanvasTextSpan* spans, const textlayout* layout);

// A block of lines in a box: vertical alignment "center" or "after" moves
// the text down, each line is placed by the alignment within the box width
// and its own direction.
int draw_canvas_shaped_textarea(void* canvas, gfxfontmanager* fonts, int32_t plane, int16_t layer,
                                CanvasLength x, CanvasLength y, CanvasLength width,
                                CanvasLength height, int vertical_alignment, int alignment,
                                int display, int32_t opacity, const uint32_t* style, int span_count,
                                const CanvasTextSpan* spans, const textlayout* layout);
