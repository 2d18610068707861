#pragma once

// Element types: the 49 tag types (type number in bits 0-5, class bits in
// bits 6-19), their tag names and record sizes, and the reset of a record
// to its initial values.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Class bits of the tag type.
enum {
  SVGML_CLASS_TIMING = 0x100,
  SVGML_CLASS_EASING = 0x200,
  SVGML_CLASS_IDENTITY = 0x400,
  SVGML_CLASS_ANIMATION = 0x800,
  SVGML_CLASS_EVENTS = 0x1000,
  SVGML_CLASS_PRESENTATION = 0x2000,
  SVGML_CLASS_FONT = 0x4000,
  SVGML_CLASS_TEXT = 0x8000,
  SVGML_CLASS_GRADIENT = 0x10000,
  SVGML_CLASS_CHILDREN = 0x20000,
  SVGML_CLASS_SPAN = 0x40000,
  SVGML_CLASS_NOT_DRAWN = 0x80000,
};

// Tag types the document model itself names.
enum {
  SVGML_TYPE_CANVAS = 0x27407,
  SVGML_TYPE_G = 0x2740D,
  SVGML_TYPE_MASK = 0x87415,
  SVGML_TYPE_PATH = 0x23416,
  SVGML_TYPE_RECT = 0x23417,
  SVGML_TYPE_SECTION = 0x27418,
  SVGML_TYPE_SET = 0x81419,
  SVGML_TYPE_STYLE = 0x8001A,
  SVGML_TYPE_SVG = 0x2741B,
  SVGML_TYPE_SYMBOL = 0x8741C,
  SVGML_TYPE_TEXT = 0x6F41D,
  SVGML_TYPE_USE = 0x27422,
  SVGML_TYPE_VAR = 0xA0423,
  SVGML_TYPE_USEMASK = 0x07430,
  SVGML_TYPE_WIDGET = 0x27431,
};

// Record offsets the document model reads.
enum {
  kSvgmlChangeEventsOffset = 28,
  kSvgmlChangeFlagsOffset = 29,
  kSvgmlStyleLinkOffset = 28,
  kSvgmlDisplayOffset = 80,
  kSvgmlBlobOffset = 96,
  kSvgmlWidgetVersionOffset = 192,
  kSvgmlWidgetNameOffset = 208,
  kSvgmlViewportBindingOffset = 210,
  kSvgmlDataSizeOffset = 218,
  kSvgmlWidgetTypeHandleOffset = 222,
  kSvgmlWidgetTypeOffset = 224,
  kSvgmlVarBindingOffset = 28,
};

// Element datatypes of the internal fields (the datatype numbers of the
// attribute values).
enum {
  SVGML_FIELD_ENUM = 1,
  SVGML_FIELD_SHORT = 2,
  SVGML_FIELD_INT = 3,
  SVGML_FIELD_COLOR = 5,
  SVGML_FIELD_FIXED = 6,
  SVGML_FIELD_LENGTH = 7,
  SVGML_FIELD_NAME = 8,
  SVGML_FIELD_TRANSLATE = 13,
  SVGML_FIELD_SCALE = 15,
  SVGML_FIELD_SHORTFIXED = 18,
  SVGML_FIELD_FLOAT = 27,
};

// The highest internal field id.
#define SVGML_ELEM_FIELD_MAX 35

int is_valid_element_type(uint32_t type);
// Tag name (exact length, case-sensitive) to tag type; 0x80000000 when unknown.
uint32_t parse_xml_elem_tag_type(const char* name, int length);
// As xml_elem_tag_type_to_tag_name, with the names of text spans, mask uses
// and the interned tag of widget elements.
const char* svgml_elem_type_to_tag_name(svgml* view, uint32_t handle);
uint32_t elem_type_to_identifier(uint32_t type);
uint32_t elem_identifier_to_type(uint32_t identifier);
// Ids (ascending) of the internal fields of the element; at most capacity - 1.
int get_element_field_ids(svgml* view, uint32_t handle, uint8_t* ids, int capacity, int* out_count);
int get_elem_field(svgml* view, uint32_t handle, int id, void** out_pointer, uint32_t* out_size,
                   uint32_t* out_datatype);
int set_element_field(svgml* view, uint32_t handle, int id, const void* bytes, uint32_t size);
uint32_t calculate_style_elem_buffer_size(const svgelement* style);
int check_svgml_elems(void);
int is_viewport_element_type(uint32_t type);
uint32_t get_svgelem_struct_size_for_type(uint32_t type);
const char* xml_elem_tag_type_to_tag_name(uint32_t type);
// Own length attributes of a type (record offsets of their 12-byte values);
// the count, at most 10.
int get_svgelem_length_offsets(uint32_t type, const uint16_t** out_offsets);
// Fills a record with 0x80 bytes and the initial values of its identity and
// events groups; the header's type word, parent offset and own size are
// kept and the subtree size becomes the own size.
int reset_xml_elem(svgml* view, uint32_t handle);

#ifdef __cplusplus
}

namespace svgml_detail {

// get_svgelem_struct_size_for_type's sizes, by type number (the header's
// size for a number without a type).
struct RecordSizeTable {
  uint16_t by_number[64];
};
extern const RecordSizeTable kRecordSizes;
inline uint32_t RecordSizeOf(uint32_t type) { return kRecordSizes.by_number[type & 0x3F]; }

// reset_xml_elem on the record itself. A record of its type's own size
// takes a copy of the type's reset record (the table built from
// ComputeReset); any other is reset by ComputeReset.
int ResetRecord(svgelement* element);
// The steps of the reset: what the table holds for each type.
int ComputeReset(svgelement* element);

}  // namespace svgml_detail
#endif
