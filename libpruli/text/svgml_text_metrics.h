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
// The undefined marker (kSpecUnsetShort) when no element up the chain sets
// the value.
int16_t get_svgml_min_font_size(svgml* view, uint32_t offset);
int16_t get_svgml_font_step_size(svgml* view, uint32_t offset);
int16_t get_svgml_line_increment(svgml* view, uint32_t offset);
// 0 when no element up the chain sets it.
int16_t get_svgml_letter_spacing(svgml* view, uint32_t offset);
// The text style words: the element's own writing mode, tabular figures and
// (on a textArc) glyph warping, and the nearest weight, width, roundness,
// decoration and transform. All ones on failure.
int get_svgml_text_style(uint32_t* low, uint32_t* high, svgml* view, uint32_t offset);

// The layout specification of a textArea: its text in its box (the
// container's extent where its width or height is automatic) at its font
// size, with its spacing, overflow, baseline, line increment, rows and
// writing mode. NaN container extents are asked from the layout code. 0 or
// 22.
int set_textarea_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                           float container_width, float container_height);
// The layout specification of a text or textArc: one row as wide as its
// width and maximum width allow (unlimited when both are automatic), its
// size fitted between its minimum font size and its font size in steps of
// its font step size (4 when unset). 22 (not reported) for other elements.
int set_text_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                       float container_width, float container_height);
// The one of the two that fits the element.
int set_elem_layout_specification(svgml* view, uint32_t offset, textlayoutspec* spec,
                                  float container_width, float container_height);
// The element's text (its text buffer), or null.
const char* get_svgml_elem_text(svgml* view, uint32_t offset);

// The widest box a one-line text takes in a view (px): half the coordinate
// range the graphics takes, so that the box of a text placed anywhere in it
// stays inside the range. A line laid out wider is cut to it, which its
// layout logs once, when it is made.
#define SVGML_TEXT_LINE_LIMIT 16383

// Line 0 of a text or textArc laid out from its layout specification for the
// container (NaN extents: the layout code's): width, advance, the whole
// text's advance (on one line), the element's height (its line's unless
// its height is set), font size, direction, whether the line ends before
// the text, line height, baseline and descent below it. Overrides (width,
// text, text length; kSpecUnsetInt or null for none) that differ lay it out
// without storing; otherwise the element's stored layout is used. Any
// output may be null. 0, or 22 for an element that is no text or textArc.
int calculate_text_metrics(svgml* view, uint32_t offset, float container_width,
                           float container_height, float* width, float* advance,
                           float* full_advance, float* element_height, float* font_size, int* rtl,
                           int* truncated, float* line_height, float* baseline, float* descent,
                           int32_t width_override, const char* text_override,
                           int32_t length_override);
// A textArea's box width (its layout specification's) and the height and
// truncation of its layout; overrides (kSpecUnsetInt, kSpecUnsetShort:
// none) that differ lay the text out without storing it. Zeros for an
// element that is no textArea or has no text.
int calculate_textarea_metrics(svgml* view, uint32_t offset, float* width, float* height,
                               int* truncated, int32_t width_override, int32_t height_override,
                               int16_t rows_override);
int calculate_text_metrics_with_font(svgml* view, const char* text, int length,
                                     const char* families, float size, uint32_t style_low,
                                     uint32_t style_high, float* height, float* width,
                                     float* advance);
// The same with a fitting range (sizes from min_size, `step` apart), the
// overflow mode and a width limit (kSpecUnsetInt none).
int calculate_text_metrics_with_font_2(svgml* view, const char* text, int length,
                                       const char* families, float size, float min_size,
                                       int16_t step, uint8_t overflow, int32_t width,
                                       uint32_t style_low, uint32_t style_high, float* height,
                                       float* out_width, float* advance);

// The element's text layout: the one stored in the blob under the
// element's unique id, or a new one laid out from the element's
// layout specification (or `spec` when given) and stored.
int create_elem_text_layout(svgml* view, uint32_t offset, textlayout* layout);
int create_elem_text_layout_with_specification(svgml* view, uint32_t offset, textlayout* layout,
                                               const textlayoutspec* spec);
// The layout specification's text laid out as one span, not stored.
int create_custom_text_layout(svgml* view, uint32_t offset, textlayout* layout,
                              const textlayoutspec* spec);
// Lays out a text element's text (from its own layout specification for the
// container size when `spec` is null) with the given spans, records the
// result as the context's draw error and logs a failure. 22 for a record
// that is not a text element.
int create_shaped_text_layout(svgml* view, uint32_t offset, textlayout* layout, int span_count,
                              const textspan* spans, const textlayoutspec* spec,
                              float container_width, float container_height);
// The layout of a text-class element given by its record: empty (and 0)
// when it has no text.
int get_text_layout_for_elem(svgml* view, const svgelement* element, textlayout* layout);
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
