#pragma once

// Drawing the views of an engine context: one frame of every visible view
// from the bottom-most upward, one pass per rendering layer, and the same
// walk in the measuring modes (change tracking, accessibility labels).
// Change tracking: the area that changed since the last tracking pass, the
// display rectangles elements remember and the debug outlines.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A rectangle of 16-bit values; x = -0x8000 means empty.
typedef struct svgml_rect {
  int16_t x, y, width, height;
} svgml_rect;

#define SVGML_RECT_EMPTY_X ((int16_t)-0x8000)

// Drawing.
int draw_svgml(svgml* view);
int draw_one_svgml(svgml* view);
int draw_one_svgml_layer(svgml* view, int pass_layer, int* out_next_layer, uint32_t first, uint32_t end);
int get_svgml_background(svgml* view, uint32_t* out_colour, int* out_clear);
int log_overflow_warning(svgml* view, const char* id_name, const char* text);
int redisplay_callback(gluecontext* ctx);
int collect_svgml_aria_labels(svgml* view);
// Accessibility labels: whether the element has an aria-label, its label
// text (0, 22, or 75 when it does not fit) and the report of a labelled
// element with its screen area to the host.
int has_svgml_aria_label(const svgelement* record);
int read_svgml_aria_label(svgml* view, uint32_t offset, int capacity, char* out);
int extract_svgml_aria_label(svgml* view, uint32_t offset, const svgml_rect* area);
// The paint spans of a text element: entry 0 its own paint over the whole
// text, then one per tspan child with text (up to `capacity`, and none when
// its max-tspans is 0 or less); unset values of a tspan come from entry 0.
struct CanvasTextSpan;
int initialize_canvas_text_spans(svgml* view, uint32_t offset, const svgelement* record, struct CanvasTextSpan* spans,
                                 int capacity, int* out_count);
// Refreshes the text of a text element whose text-href file says so.
int update_svgml_text_href(svgml* view, uint32_t offset, int tracking);

// Change tracking.
int get_svgml_partial_area(svgml* view, int* out_x, int* out_y, int* out_width, int* out_height);
int get_element_tracking(svgml* view, const svgelement* record);
int get_svgelem_display_rect(const svgelement* record, svgml_rect* out_rect);
int set_svgelem_display_rect(svgelement* record, const svgml_rect* rect);
int IS_PAINT_AREA_VALID(const svgml_rect* rect);
int get_bounding_box_elem_type(const svgelement* record);

#ifdef __cplusplus
}

namespace svgml_render {

// How the walk runs, read from the canvas's modes: painting, or recording
// where it would paint.
enum Mode { kModeDraw = 0, kModeTrack = 1, kModeAriaLabel = 2, kModeSelect = 3 };

// What a tracking pass of an engine context collects across views.
struct ModeState {
  gluecontext* ctx;
  svgml_rect base_changed;  // changed area of the base context of the last view drawn
};

// The state of the context; a scratch one outside a tracking pass.
ModeState* GetMode(gluecontext* ctx);
int BeginMode(gluecontext* ctx);
void EndMode(gluecontext* ctx);

svgml_rect UniteRects(const svgml_rect& a, const svgml_rect& b);
inline bool IsEmpty(const svgml_rect& r) { return r.x == SVGML_RECT_EMPTY_X; }
inline svgml_rect EmptyRect() { return svgml_rect{SVGML_RECT_EMPTY_X, 0, 0, 0}; }

}  // namespace svgml_render
#endif
