#pragma once

// Text elements of views and the text engine: inherited font attributes,
// measuring, the elements' layouts in the text blob, the string literals of
// a view, and localized texts.

#include <stdint.h>

#include "svgml/svgml_types.h"
#include "text/textlayout.h"

#ifdef __cplusplus
extern "C" {
#endif

// Inherited attributes of the element at the offset (its ancestors when it
// leaves them undefined).
const char* get_svgml_font_family(svgml* view, uint32_t offset);
float get_svgml_font_size(svgml* view, uint32_t offset);
int get_svgml_font_weight(svgml* view, uint32_t offset);
int get_svgml_text_style(uint32_t* low, uint32_t* high, svgml* view, uint32_t offset);
// The element's text (its text buffer), or null.
const char* get_svgml_elem_text(svgml* view, uint32_t offset);

// Lays out the element's text at its font size in an unlimited box and
// reads line 0 (the layout is not stored).
int calculate_text_metrics(svgml* view, uint32_t offset, float* width, float* advance, float* font_size,
                           int* rtl, int* truncated, float* line_height, float* baseline, float* descent);
int calculate_text_metrics_with_font(svgml* view, const char* text, int length, const char* families, float size,
                                     uint32_t style_low, uint32_t style_high, float* height, float* width,
                                     float* advance);
// The same with a fitting range (sizes from min_size, `step` apart), the
// overflow mode and a width limit (kSpecUnsetInt none).
int calculate_text_metrics_with_font_2(svgml* view, const char* text, int length,
                                       const char* families, float size, float min_size,
                                       int16_t step, uint8_t overflow, int32_t width,
                                       uint32_t style_low, uint32_t style_high, float* height,
                                       float* out_width, float* advance);

// The element's text layout: the one stored in the blob under the
// element's unique id, or a new one laid out (at the element's font size in
// an unlimited box) and stored.
int create_elem_text_layout(svgml* view, uint32_t offset, textlayout* layout);
// Whether some glyph of the element's text is missing from its fonts.
int does_text_render_tofu(svgml* view, uint32_t offset, int* tofu);

int add_string_literal_to_text_blob(svgml* view, const svgelement* record, const char* text);
// The view's string literals: the texts of the timed text files its text
// elements name (text-href), with each element's font family.
int create_svgml_text_blobs(svgml* view);

int svgml_gettext(svgml* view, int length, int size, char* buffer);
int svgml_gettext_length(svgml* view, int length, const char* text);

#ifdef __cplusplus
}
#endif
