#pragma once

// The standard attribute table and attribute handles.
//
// A handle is 32 bits: bits 0-7 the attribute id (1-131 standard, 252 and
// 253 the two text slots of `set`, 255 a widget-specific attribute), bits
// 8-12 the datatype, bits 13-15 the group, bits 16-24 the value's record
// offset, bits 25-30 the attribute index (its styled-mark bit) and bit 31
// set in a complete handle. A template carries only id and datatype.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVGML_ATTR_COUNT 131
#define SVGML_ATTR_COMPLETE 0x80000000u
#define SVGML_ATTR_SET_NAME_SLOT 252
#define SVGML_ATTR_SET_VALUE_SLOT 253
#define SVGML_ATTR_WIDGET 255
// Offset result of a failed lookup.
#define SVGML_NO_ATTR_OFFSET 0x80000000u
#define SVGML_ENUM_WHITELIST_SIZE 132
// Record offset of an element's widget data.
#define SVGML_WIDGET_DATA_OFFSET 244

enum {
  SVGML_GROUP_IDENTITY = 0,
  SVGML_GROUP_TIMING,
  SVGML_GROUP_EVENTS,
  SVGML_GROUP_PRESENTATION,
  SVGML_GROUP_FONT,
  SVGML_GROUP_SPAN,
  SVGML_GROUP_TEXT,
  SVGML_GROUP_OWN,
};

uint32_t get_attribute_id(uint32_t handle);
uint32_t create_attribute_handle(svgml* view, const svgelement* element, uint32_t handle);
uint32_t create_xml_elem_attribute_handle(svgml* view, uint32_t element, uint32_t handle);
uint32_t create_xml_elem_attribute_handle_from_string(svgml* view, uint32_t element, const char* name, int length);
int create_widget_specific_attr_handle(uint32_t datatype_bits, uint32_t attribute_offset, uint32_t level_offset,
                                       uint32_t index, uint32_t level, uint32_t* out_handle);
int get_widget_attr_detail(uint32_t handle, uint32_t* out_index, uint32_t* out_level);
int is_existing_attribute(svgml* view, const svgelement* element, uint32_t handle);
int is_existing_xml_elem_attribute(svgml* view, uint32_t element, uint32_t handle);
int get_xml_elem_attribute_handles(svgml* view, uint32_t element, uint32_t* handles, int capacity, int* out_count,
                                   int include_widget);
const char* xml_elem_attribute_handle_to_string(svgml* view, uint32_t element, uint32_t handle);
const char* get_attr_name(int index);
const char* get_attr_name_by_handle(uint32_t handle, const char* default_name);
uint32_t attr_to_attribute_identifier(uint32_t handle);
uint32_t attribute_identifier_to_attr(uint32_t identifier);
uint32_t parse_standard_attribute_type(const char* name, int length);
uint32_t get_datatype_size(uint32_t handle);
int get_datatype_undefined(uint32_t handle, const void** out_value, uint32_t* out_size);
uint32_t get_attr_offset(svgml* view, const svgelement* element, uint32_t handle, uint32_t* out_datatype);
uint32_t get_xml_elem_attr_offset(svgml* view, uint32_t element, uint32_t handle, uint32_t* out_datatype);
uint32_t get_attribute_change_events(uint32_t id);
int has_change_actions(uint32_t handle);
// The argument of the attribute's change action (0: none).
uint32_t get_attribute_change_action_argument(uint32_t handle);
const uint32_t* get_attribute_lacuna_value(uint32_t id);
uint32_t get_svgml_attr_count(svgml* view, uint32_t element);
int get_inspector_attr_index(svgml* view, uint32_t element, uint32_t handle, uint32_t* out_index);
int is_enum_attribute_value_valid(svgml* view, uint32_t element, uint32_t handle, int32_t value);
const uint16_t* get_enum_attribute_values_whitelist_table(void);
int get_enum_attribute_values_whitelist_table_size(void);
int is_positive_float_datatype_attribute(uint32_t handle);
int is_positive_short_datatype_attribute(uint32_t handle);
int is_positive_shortfixed_datatype_attribute(uint32_t handle);
int svgml_check_font_family(svgml* view, const char* name, const char* id_name);

// The own attribute handles of an element type; the count.
int get_svgelem_own_attribute_handles(svgml* view, const svgelement* element, const uint32_t** out_handles);
// The styled-mark byte offsets of an element type (0 ends the list, at most 8).
const uint16_t* get_svgelem_styled_mark_bytes(uint32_t type);
// The widget data of a viewport element: the record offset of its own
// level's data, total and own size of its definition chain; all 0 without a
// definition.
int calculate_svgml_elem_data_size(svgml* view, uint32_t element, uint32_t* out_first, uint32_t* out_total,
                                   uint32_t* out_own);
// The widget definition of a viewport element, or null.
const struct pruliwidgetdefinition* get_widget_definition(svgml* view, uint32_t element);
// The widget attribute that a widget-specific handle names on the element.
const struct pruliwidgetattribute* find_widget_attribute_info(svgml* view, uint32_t element, uint32_t handle);

#ifdef __cplusplus
}
#endif
