#pragma once

// Setting and reading attribute values of element records.

#include <stdint.h>

#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// View state bits the setter reads and writes.
enum {
  SVGML_VIEW_PARSING = 0x8,
  SVGML_VIEW_LOADING = 0x10,
  SVGML_VIEW_REDRAW = 0x4000,
  SVGML_VIEW_LAYOUT = 0x8000,
};

// Redraw flags (the byte at 29 of elements with the events group).
enum {
  SVGML_REDRAW_ELEMENT = 0x20,
  SVGML_REDRAW_VISIBILITY = 0x40,
};

int set_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, const void* value, uint32_t size);
int set_xml_elem_attribute_to_undefined(svgml* view, uint32_t element, uint32_t handle);
int parse_and_set_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, const char* text, int length);
// Installs an `expression` of a `transform` outside parsing.
int parse_expression_value_by_user(svgml* view, svgelement* record, const char* text, int length, uint32_t offset);
int get_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle, void** out_value, uint32_t* out_size,
                           uint32_t* out_datatype);
int get_xml_elem_attribute_as_string(svgml* view, uint32_t element, uint32_t handle, char* buffer, int size);
int print_attribute_value_to_string(svgml* view, uint32_t element, uint32_t handle, const void* value,
                                    uint32_t value_size, char* buffer, int size);
int is_xml_elem_attribute_undefined(svgml* view, uint32_t element, uint32_t handle);
int find_styled_attribute_bit_storage(svgml* view, uint32_t element, uint32_t handle, uint8_t** out_byte,
                                      uint8_t* out_mask);
int mark_xml_elem_attribute_as_styled(svgml* view, uint32_t element, uint32_t handle);
int is_xml_elem_attribute_styled(svgml* view, uint32_t element, uint32_t handle, int* out_styled);
// Sets every attribute a style had set back to undefined (the marks stay).
int clear_xml_elem_styled_attributes(svgml* view, uint32_t element);
// Clears and applies the styles of the element and its subtree again.
int reapply_xml_elem_styles(svgml* view, uint32_t element);
int invalidate_svgml_element(svgml* view, svgelement* element, int visibility_changed);
// The stored (binary) path of a `path` element, as the graphics layer keeps
// it: kPruliInvalid when the element is no path or holds no stored path.
int get_xml_elem_stored_path(svgml* view, uint32_t element, const uint8_t** out_bytes, uint32_t* out_size);
// Installs a stored path made elsewhere (another engine's copy of the
// element): the record grows to hold it and the path is walked once before
// it is kept, so a malformed one is refused and leaves no path.
int set_xml_elem_stored_path(svgml* view, uint32_t element, const void* bytes, uint32_t size);
void set_special_value(void* output, const void* value, const svgml_datatype* datatype);

#ifdef __cplusplus
}
#endif
