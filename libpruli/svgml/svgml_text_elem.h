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
// Stores the text (none: undefined) of a text element: 0, 75 (text cut) or 22.
int set_text_buffer_attribute(svgml* view, uint32_t element, const char* text, int length, uint16_t id_name,
                              int* out_changed);
// Resizes the record to a new buffer capacity (1-32767).
int resize_text_elem(svgml* view, uint32_t element, int capacity);

#ifdef __cplusplus
}
#endif
