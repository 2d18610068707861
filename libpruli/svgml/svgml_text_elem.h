#pragma once

// Text content of the text elements (`text`, `textArc`, `textArea`): a
// buffer at the end of the record whose capacity grows with the text.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bit of `text.flags` set while the parser collects the element's text.
#define SVGML_TEXT_COLLECTING 0x2

// Record offset of the text buffer of a text type; 0 for other types.
uint32_t get_text_buffer_offset(uint32_t type);
// Stores the text (none: undefined) of a text element: 0, kPruliTooLarge
// (text cut) or kPruliInvalid.
int set_text_buffer_attribute(svgml* view, uint32_t element, const char* text, int length, uint16_t id_name,
                              int* out_changed);
// Replaces the localization key in the buffer with its localized text.
int localize_text_buffer_attribute(svgml* view, uint32_t element);
// Creates or removes the text spans of a text element (parse time only).
int set_max_tspans(svgml* view, uint32_t element, int count);
// Resizes the record to a new buffer capacity (1-32767).
int resize_text_elem(svgml* view, uint32_t element, int capacity);

// The change action of the text-related attributes: flag 4 drops the line
// layout, flag 1 the shaped text, of the element when it is a text element,
// else of every text element in its subtree.
int reset_text_cache(svgml* view, svgelement* element, uint32_t offset, uint32_t flags);
int reset_elem_text_cache(svgml* view, svgelement* element, uint32_t flags);
// The element's shaped layout and shaped text in the text blob (the text
// code defines them; without a text blob there is nothing to drop).
int reset_text_layout(svgml* view, svgelement* element);
int reset_text_shapes(svgml* view, svgelement* element);

#ifdef __cplusplus
}
#endif
