#pragma once

// The script drawing context of a canvas element. While recording, each
// operation appends an ordinary element to the context's own view
// ("drawing_context_svgml"), so the drawing persists as markup; in the
// paint phase (inside the element's paint event) it draws at once through
// the canvas.

#include <stdint.h>

#include "gl/gfx_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kDrawingContextStates = 32 };

typedef struct svgml_drawing_state {
  uint32_t fill_color;
  int16_t fill_opacity;  // 8.8 fixed point
  uint16_t line_width;
  int8_t line_cap;       // butt 68 or round 69
  uint16_t font_family;  // name id in the recording view
  float font_size;
  char family[128];       // the font family as text, for the paint phase
  GLMatrix matrix;        // the graphics matrix saved by a paint-phase save
  uint32_t saved_parent;  // the parent before the save's state group (persistent handle)
} svgml_drawing_state;

typedef struct svgml_drawing {
  svgml_drawing_context base;  // next, recording view (none: paint phase), element
  svgml* owner;                // the view holding the canvas element
  uint32_t parent;             // persistent handle in the recording view; 0 at top level
  int index;
  svgml_drawing_state states[kDrawingContextStates];
} svgml_drawing;

// The element whose paint event is being delivered (0 when none); paint
// contexts are only given out for it.
int set_svgml_painting_element(svgml* view, uint32_t offset);

svgml_drawing* get_drawing_context(svgml* view, uint32_t element, int paint);
int drawing_context_reset(svgml_drawing* context);
int drawing_context_is_paint(const svgml_drawing* context);
int drawing_context_fill_rect(svgml_drawing* context, float x, float y, float rx, float ry, float width, float height);
int drawing_context_fill_circle(svgml_drawing* context, float cx, float cy, float r);
int drawing_context_draw_line(svgml_drawing* context, float x1, float y1, float x2, float y2);
int drawing_context_draw_arc(svgml_drawing* context, float x, float y, float width, float height, float start,
                             float sweep);
int drawing_context_draw_image(svgml_drawing* context, const char* path, float x, float y, float width, float height);
int drawing_context_draw_text(svgml_drawing* context, const char* text, float x, float y);
int drawing_context_draw_texture(svgml_drawing* context);
int drawing_context_push_state(svgml_drawing* context);
int drawing_context_pop_state(svgml_drawing* context);
int drawing_context_translate(svgml_drawing* context, float x, float y);
int drawing_context_rotate(svgml_drawing* context, float degrees);
int drawing_context_scale(svgml_drawing* context, float x, float y);
// The fill opacity as the state keeps it (8.8 fixed point).
int drawing_context_set_fill_opacity(svgml_drawing* context, float opacity);
uint32_t get_texture_format(const uint32_t* code);

#ifdef __cplusplus
}
#endif
