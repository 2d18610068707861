#pragma once

// Text content of the text elements (`text`, `textArc`, `textArea`): a
// buffer at the end of the record whose capacity grows with the text.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Bits of `text.flags`: set while the parser collects the element's text,
// and once the collected text was refused as too long for its record (the
// rest of it is dropped without another report).
#define SVGML_TEXT_COLLECTING 0x2
#define SVGML_TEXT_REFUSED 0x4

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
// The largest buffer capacity a record of the text type can reach: its
// record stays within one element block.
int get_text_elem_max_capacity(uint32_t type);
// Resizes the record to a new buffer capacity (1 to the type's largest):
// 0, kPruliTooLarge (refused, with "Too long string", when the record
// cannot grow that far) or kPruliInvalid.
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
