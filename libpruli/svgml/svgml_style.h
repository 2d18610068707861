#pragma once

// Styles: `style` rules (a compiled selector and declarations) and the
// styling of elements by the rules that match them.
//
// A `style` record keeps at 18 the name id of its selector text, at 20 the
// bytes of its compiled selector, at 22 the bytes used in its string area,
// at 24 its specificity, at 26 its number of declarations and at 28 the
// offset of the previous `style` of the view. From 32 on: the compiled
// selector, the string area, free space, and at the end of the record the
// 8-byte declaration slots growing downward (declaration i at record size -
// 8 * (i + 1)): a key (an attribute handle template, or bit 31 and the
// string-area offset of a name) and a value (a string-area offset or the
// parsed value).
//
// A compiled selector is a list of 16-bit words, compound by compound from
// left to right: the class and id words of a compound (bits 0-7 the offset
// of the name in the selector text, 8-14 its length, 15 set for a class)
// followed by its header word (bits 0-7 the number of words, 8-9 the
// combinator to the compound on its left: 1 child, 2 descendant; 10-15 the
// element type number, 0 for any).

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kStyleSelectorNameOffset = 18,
  kStyleSelectorLengthOffset = 20,
  kStyleStringLengthOffset = 22,
  kStyleSpecificityOffset = 24,
  kStyleAttributeCountOffset = 26,
  kStyleBufferOffset = 32,
  kStyleDeclarationSize = 8,
  kStyleMaxDeclarations = 255,
  kStyleMaxMatches = 15,
  kStyleGrowth = 124,
};
// The type word of a rule read from a style sheet: `style`, self-closing,
// closed, apply-style mode not given.
#define SVGML_STYLE_SHEET_RULE_WORD 0x3708001Au
// A declaration key naming an attribute by a stored name.
#define SVGML_STYLE_NAME_KEY 0x80000000u
// The datatype word of a declaration value kept as text.
#define SVGML_STYLE_STRING_DATATYPE 0x900u

// Apply-style modes (element type word bits 28-29).
enum {
  SVGML_APPLY_AT_PARSE = 0,
  SVGML_APPLY_AT_USE = 1,
  SVGML_APPLY_AT_LOAD = 2,
  SVGML_APPLY_NOT_GIVEN = 3,
};
#define SVGML_APPLY_STYLE_SHIFT 28

typedef struct svgml_style_declaration {
  uint32_t key;
  uint32_t value;
} svgml_style_declaration;

int attr_is_stored_as_string_in_style(uint32_t handle);
int parse_and_set_style_selector(svgml* view, uint32_t style, const char* text, int length);
void clear_parsed_style_selector(svgelement* style);
int append_to_svgstyle_selector(svgml* view, uint32_t style, svgelement** record, uint16_t word);
int resize_svgstyle_buffer(svgml* view, uint32_t style, int extra);
// The declaration slot, or none (internal error) for an index out of range.
svgml_style_declaration* get_style_elem_attr(svgelement* style, int index);
// The number of declarations of a `style` record.
int get_style_declaration_count(const svgelement* style);
int get_style_attribute_info(svgelement* style, int index, const char** out_name, uint32_t* out_datatype,
                             const void** out_value);
// Adds a declaration for the attribute named by the text (a standard
// attribute's template, or a stored name); its value comes next.
int add_style_declaration(svgml* view, uint32_t style, const char* name, int length, uint32_t* out_key);
// Stores the value text of the last declaration.
int set_style_declaration_value(svgml* view, uint32_t style, const char* text, int length);
int parse_and_set_apply_style_attribute(svgml* view, uint32_t element, const char* text, int length);
int get_apply_style_mode(const svgelement* element);
void set_apply_style_mode(svgelement* element, int mode);

typedef struct svgml_style_match {
  svgml* view;
  uint32_t handle;
  uint32_t offset;
  uint64_t key;
} svgml_style_match;

typedef struct svgml_style_match_list {
  int count;
  svgml_style_match entries[kStyleMaxMatches];
} svgml_style_match_list;

struct svgml_style_cache_iterator;
int apply_matching_styles(svgml* view, uint32_t element);
// apply_matching_styles with the element's record, read by the caller with
// nothing changed since.
int apply_matching_styles_to(svgml* view, uint32_t element, svgelement* record);
// Whether the view or a view it takes definitions from has style rules
// (without any, apply_matching_styles_to sets the mode alone).
int svgml_view_has_style_rules(svgml* view);
int match_style_iterator(svgml* view, const svgelement* element, const char* class_text, const char* id_text,
                         svgml* rule_view, uint32_t view_priority, svgml_style_match_list* matches,
                         struct svgml_style_cache_iterator* iterator);

#ifdef __cplusplus
}
#endif
