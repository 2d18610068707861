/*
 * Declares the C interface that breaks a shaped text into lines and keeps the result in a text
 * blob. A caller fills a layoutinput, hands it with a shapedtext to shapedlayout_create, reads the
 * totals and then single lines by index, and stores the layout under a 64-bit id. Later calls
 * fetch it by that id, and it is removed when an element's text changes so that the text is laid
 * out anew. The iterate calls share their position through the shapeiterator passed to them.
 */
#pragma once

// Shaped layouts: a shaped text broken into lines for a text box, cluster
// by cluster with a backward search for a break opportunity, and the
// iterator over clusters that the breaking uses.

#include <stdint.h>

#include "glue/glue_types.h"
#include "text/fontspec.h"
#include "text/text_blob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Consecutive values, not bits, so they are compared for equality: kLineEllipsis | kLineCut is
// already 3, which is kLineEnd.
enum {
  kLineEllipsis = 1,
  kLineCut = 2,
  kLineEnd = 3,
  kLineSoftHyphen = 4,
  kLineBreak = 5,
  kLineForced = 6,
  kLineSeparator = 7,
};

// Separate bits that can be combined in one word: kLayoutWidth | kLayoutHeight is 0x6.
enum {
  kLayoutWidth = 0x2,
  kLayoutHeight = 0x4,
  kLayoutFixedSize = 0x8,
  kLayoutRows = 0x20,
  kLayoutBaseline = 0x40,
  kLayoutDirection = 0x100,
  kLayoutLineIncrement = 0x200,
};

enum { kOverflowClip = 87, kOverflowEllipsis = 88, kOverflowError = 89 };

// A zeroed input is accepted: StoreEmptyLayout passes one, with a text of no shapes, for a layout
// that draws nothing.
typedef struct layoutinput {
  float font_size;
  uint32_t style_low, style_high;
  uint32_t flags;
  int32_t width, height;
  int16_t rows, baseline, line_increment, letter_spacing;
  uint8_t overflow;
  uint8_t direction;
} layoutinput;

typedef struct shapeiterator {
  gluecontext* ctx;
  gfxfontmanager* table;
  textshape* shapes;
  int count;
  float size;
  uint32_t style_low, style_high;
  int letter_spacing;
  uint32_t code;
  int first, last;
  float cluster_advance;
  uint16_t font_id;
  int line_start;
  float total;
} shapeiterator;

void init_shape_iterator(shapeiterator* it, gluecontext* ctx, gfxfontmanager* table,
                         textshape* shapes, int count, float size, uint32_t style_low,
                         uint32_t style_high, int letter_spacing);
void reset_shape_iterator(shapeiterator* it);
void set_iterator_zero_index(shapeiterator* it);
int iterate_to_next_cluster(shapeiterator* it);
int iterate_to_prev_cluster(shapeiterator* it);
int iterate_back_to_break_point(shapeiterator* it, int* soft_hyphen);
int iterate_back_to_max_advance(shapeiterator* it, float x);
int iterate_back_to_non_whitespace(shapeiterator* it);
int iterate_forward_to_non_whitespace(shapeiterator* it);
int get_current_glyph_metrics(shapeiterator* it, textglyphmetrics* metrics);
gfxfont* get_current_glyph_font(shapeiterator* it);

int shapedlayout_create(gluecontext* ctx, shapedlayout** layout, const shapedtext* text,
                        const layoutinput* input);
void shapedlayout_delete(gluecontext* ctx, shapedlayout* layout);
int shapedlayout_get_info(const shapedlayout* layout, float* font_size, float* width, float* height,
                          int* truncated, int* line_count);
int shapedlayout_get_line(const shapedlayout* layout, int index, float* font_size,
                          int* letter_spacing, float* width, float* advance, float* baseline_y,
                          float* top_y, float* bottom_y, int* direction, int* start,
                          int* shape_count, int* end_status);
int shapedlayout_get_ellipsis(const shapedlayout* layout, textshape* shape);
// The id comes in two 32-bit halves here, while lookup and removal take it as one 64-bit value.
int shapedlayout_add_to_textblob(textblob* blob, shapedlayout* layout, uint32_t id_low,
                                 uint32_t id_high);
shapedlayout* shapedlayout_get_from_textblob(const textblob* blob, uint64_t id);
int shapedlayout_remove_from_textblob(textblob* blob, uint64_t id);
uint64_t shapedlayout_get_id(const shapedlayout* layout);

#ifdef __cplusplus
}
#endif
