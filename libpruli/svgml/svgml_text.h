#pragma once

// Text in markup: character references (named, decimal, hexadecimal)
// decoded by a table-driven state machine, the check that keeps a stored
// text within its capacity and whole UTF-8 characters, and small text
// routines of the datatype parsers.

#include <stdint.h>

#include "svgml/svgml_parser.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kSvgmlTextMaxLength = 32768,
  kSvgmlEntityCount = 128,
};

typedef struct svgml_text_decoder svgml_text_decoder;
typedef struct svgml_text_fsm_entry {
  const struct svgml_text_fsm_entry* next;
  int (*test)(int c);
  int (*action)(svgml_text_decoder* decoder, uint8_t c);
} svgml_text_fsm_entry;

struct svgml_text_decoder {
  const char* input;
  int32_t input_length;
  int16_t position;
  svgml* view;
  uint32_t element;  // text element, 0 in plain mode
  const svgml_text_fsm_entry* states[2];
  uint8_t depth;
  uint8_t entity_base;    // 128 named, 10 or 16 numeric
  uint16_t entity_start;  // position of the "&", 0x8000 when none is open
  uint32_t entity_value;
  uint8_t flags;
  char* output;
  uint16_t output_capacity;
  uint16_t output_length;
  uint16_t mark;
  uint32_t tspan;           // the `tspan` being filled (handle), 0 when none
  uint32_t attribute;       // the attribute of the tag being read, 0 when none
  uint8_t input_in_record;  // the input is the element's own text buffer
};

// Decoder flags.
enum {
  SVGML_TEXT_INLINE_TAGS = 0x1,
  SVGML_TEXT_IN_TSPAN_TAG = 0x2,
  SVGML_TEXT_FILLING_TSPAN = 0x4,
  SVGML_TEXT_TSPANS_USED_UP = 0x8,
};
#define SVGML_TYPE_TSPAN 0xC742Eu

// Decodes the references of the input into the output (plain mode: no
// element). The output length, or -1 for bad arguments.
int parse_xml_text(svgml* view, uint32_t element, uint32_t attribute, char* output, int capacity, const char* input,
                   int length);
int parse_svgml_string(svgml* view, char* output, int capacity, const char* input, int length);
const char* get_entity_name(uint32_t code_point, const char* default_name);
int is_keyword(const char* keyword, const char* text, int length);
void trim_whitespace(const char** text, int* length);
// Cuts a text to capacity - 1 bytes and whole UTF-8 characters: 0, kPruliTooLarge (cut
// for want of space) or 22 (bad encoding).
int verify_text_length_and_encoding(svgml* view, char* text, int* length, int capacity, int overflow, uint16_t id_name);

// Actions of the text grammar.
int text_fsm_output_input_code(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_call_entity_fsm(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_set_entity_base(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_add_number_digit(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_finish_entity(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_finish_and_start_entity(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_start_elem(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_cancel_elem(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_alloc_elem(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_start_attr_name(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_set_attr_handle(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_start_attr_value(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_set_attr_value(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_end_elem(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_close_elem(svgml_text_decoder* decoder, uint8_t c);
int text_fsm_invalid_char(svgml_text_decoder* decoder, uint8_t c);
// The next child of the text element after `previous` (the first when 0)
// when it is a `tspan`, else 0.
uint32_t get_next_tspan_elem(svgml* view, uint32_t element, uint32_t previous, svgelement** out_record);

extern const svgml_text_fsm_entry text_pop_fsm[];
extern const svgml_text_fsm_entry text_reset[];
extern const svgml_text_fsm_entry entity_start[];
extern const svgml_text_fsm_entry entity_name[];
extern const svgml_text_fsm_entry entity_number[];
extern const svgml_text_fsm_entry entity_number_10[];
extern const svgml_text_fsm_entry entity_number_16[];
extern const svgml_text_fsm_entry tspan_elem_reset[];
extern const svgml_text_fsm_entry tspan_elem_name[];
extern const svgml_text_fsm_entry tspan_attr_reset[];
extern const svgml_text_fsm_entry tspan_attr_name[];
extern const svgml_text_fsm_entry tspan_attr_equal[];
extern const svgml_text_fsm_entry tspan_attr_value[];
extern const svgml_text_fsm_entry tspan_single_quote[];
extern const svgml_text_fsm_entry tspan_double_quote[];
extern const svgml_text_fsm_entry tspan_end_elem[];
extern const svgml_text_fsm_entry tspan_complete_elem[];
extern const svgml_text_fsm_entry tspan_skip_elem[];

#ifdef __cplusplus
}
#endif
