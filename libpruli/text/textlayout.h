/*
 * Connects a caller's layout request with shaped text that can be stored and drawn. A
 * specification is filled first, then textlayout_layout_text matches fonts, shapes the text and
 * lays it out into a textlayout prepared by textlayout_init. The result can be added to a text
 * blob and found again by its id, after which the textlayout points into the blob instead of
 * owning its parts. For drawing, an iterator is set up for one line and yields runs, then the
 * shapes in each run. Functions that return an int status use 0 for success.
 */
#pragma once

// Text layouts: one element's text with its shaped text and shaped layout,
// laid out from a layout specification (fixed size or fitted to a size
// range), stored in and read back from the text blob, and walked line by
// line in runs of one font and span.

#include <stdint.h>

#include "glue/glue_types.h"
#include "text/shapedlayout.h"
#include "text/shapedtext.h"

#ifdef __cplusplus
extern "C" {
#endif

// Holds borrowed strings and plain values, so copying the struct is cheap but both copies share
// the same text.
typedef struct textlayoutspec {
  const char* text;
  int32_t text_length;
  const char* families;
  uint32_t style_low, style_high;
  // Tells which optional values were really given; a field alone can't, since a baseline of 0 may
  // be set or unset.
  uint32_t flags;
  int32_t width, height;
  // Stays 0 when the size is to be fitted; the step and the size limits below are then used
  // instead.
  float font_size;
  uint8_t reserved[6];
  int16_t size_step;
  float min_size, max_size;
  int16_t rows, baseline, letter_spacing, line_increment;
  uint8_t overflow;
  uint8_t direction;
  uint8_t reserved2[2];
} textlayoutspec;

// The lowest value of each type marks an argument as not given, which leaves 0 usable as a real
// value. The subtraction is needed because 2147483648 doesn't fit in a 32-bit int.
enum { kSpecUnsetInt = -2147483647 - 1, kSpecUnsetShort = -32768 };

int set_text_layout_specification(textlayoutspec* spec, const char* text, int32_t length,
                                  const char* families, float font_size, float min_size,
                                  float max_size, int16_t step, uint32_t style_low,
                                  uint32_t style_high, int16_t letter_spacing, uint8_t overflow,
                                  int32_t width, int32_t height, int16_t baseline,
                                  int16_t line_increment, int16_t rows, uint8_t direction);
int set_text_layout_specification_width(textlayoutspec* spec, int32_t width);
int set_text_layout_specification_height(textlayoutspec* spec, int32_t height);
int set_text_layout_specification_rows(textlayoutspec* spec, int16_t rows);
int set_text_layout_specification_text(textlayoutspec* spec, const char* text);
int set_text_layout_specification_text_length(textlayoutspec* spec, int32_t length);
int32_t get_text_layout_specification_width(const textlayoutspec* spec);
int32_t get_text_layout_specification_height(const textlayoutspec* spec);
int16_t get_text_layout_specification_rows(const textlayoutspec* spec);
const char* get_text_layout_specification_text(const textlayoutspec* spec);
int32_t get_text_layout_specification_text_length(const textlayoutspec* spec);

// Text and layout are either owned or point into a blob, and the two flags decide which. Copying
// the struct would give two owners of the same parts.
typedef struct textlayout {
  uint64_t id;
  shapedtext* text;
  shapedlayout* layout;
  // Nonzero means the blob holds the memory, so the pointer must not be deleted and goes stale
  // when the blob's storage moves.
  uint8_t text_in_blob;
  uint8_t layout_in_blob;
} textlayout;

void textlayout_init(textlayout* layout, uint64_t id);
void textlayout_reset(gluecontext* ctx, textlayout* layout);
int textlayout_layout_text(gluecontext* ctx, textlayout* layout, const textlayoutspec* spec,
                           int span_count, const textspan* spans);
int textlayout_add_to_textblob(gluecontext* ctx, textblob* blob, textlayout* layout);
int textlayout_get_from_textblob(gluecontext* ctx, textblob* blob, textlayout* layout);
int textlayout_remove_from_textblob(textblob* blob, uint64_t id);
int textlayout_get_info(const textlayout* layout, float* font_size, float* width, float* height,
                        int* truncated, int* line_count);
int textlayout_get_line(const textlayout* layout, int index, float* font_size, int* letter_spacing,
                        float* width, float* advance, float* baseline_y, float* top_y,
                        float* bottom_y, int* direction, int* end_status, textshape** shapes,
                        int* shape_count);
int textlayout_get_advance(const textlayout* layout, float* advance);
int textlayout_iterate_shapes(textblob* blob, textlayout* layout, textblob_shape_callback callback,
                              void* user);

// Position within one line. Font and span belong to the open run, while index is the last shape
// consumed.
typedef struct lineruniterator {
  uint8_t span_index;
  uint16_t font_id;
  int index;
  const textshape* shapes;
  int count;
  // Held by value and returned after the array, so a pointer to it is valid only as long as the
  // iterator.
  textshape end_shape;
  float line_height;
} lineruniterator;

int textlayout_init_lineruniterator(const textlayout* layout, int line, lineruniterator* it);
int lineruniterator_init(lineruniterator* it, const textshape* shapes, int count,
                         float line_height);
// Call this after initialization, which clears the end shape.
void lineruniterator_set_end_shape(lineruniterator* it, const textshape* shape);
int lineruniterator_get_next_run(lineruniterator* it);
const textshape* lineruniterator_get_next_shape(lineruniterator* it);
const textshape* lineruniterator_get_next_displayable_shape(lineruniterator* it);
void lineruniterator_go_to_last_shape(lineruniterator* it);
uint16_t lineruniterator_get_font_id(const lineruniterator* it);
uint8_t lineruniterator_get_span_index(const lineruniterator* it);
float lineruniterator_get_line_height(const lineruniterator* it);

#ifdef __cplusplus
}
#endif
