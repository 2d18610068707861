#pragma once

// Interned names: every id, class, type and other name text of a view is
// stored once in its name buffer and referred to by a 16-bit name id, half
// the byte position of its entry. Id 0 is the empty name and id 1 no name;
// a fresh RAM part starts with "", "" and "*" (id 2).
//
// Entry: length as 0x80 | n (n < 64) or 0xC0 | n >> 7, 0x80 | (n & 0x7F)
// (64 <= n <= 8190), the text, a NUL, zero padding to an even position. A
// name beginning with "." or "#" is preceded by two zero bytes whose id
// names the text without its first character.

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  SVGML_NAME_EMPTY = 0,
  SVGML_NAME_NONE = 1,
  SVGML_NAME_ANY = 2,  // "*"
  kSvgmlNameMaxLength = 8190,
  kSvgmlNameBufferLimit = 0x1FFF0,
};

typedef struct svgml_name_statistics {
  uint32_t rom_names;
  uint32_t rom_size;
  uint32_t ram_names;
  uint32_t ram_capacity;
  uint32_t ram_used;
} svgml_name_statistics;

uint16_t find_svgml_name(svgml* view, const char* text);
uint16_t find_svgml_name_n(const svgml_name_buffer* names, const char* text, int length);
// 1 when no name of the buffer has the text (its own or, for a selector
// entry, without the selector character), known from the buffer's index;
// 0 when it has one or the buffer has no sound index to tell.
int is_absent_svgml_name_n(const svgml_name_buffer* names, const char* text, int length);
int is_existing_name(uint16_t id);
// The id of the text, interning it when new; 0 on failure.
uint16_t svgml_name_buffer_intern(gluecontext* ctx, svgml_name_buffer* names, const char* text, int length);
uint16_t create_svgml_name(svgml* view, const char* text);
uint16_t create_svgml_name_n(svgml* view, const char* text, int length);
// create_svgml_name_n for a view with its record and a text, as a value
// parser holds them: a view that takes names interns at once, any other
// goes through create_svgml_name_n (which refuses it).
static inline uint16_t create_held_svgml_name_n(svgml* view, const char* text, int length) {
  if ((view->load_flags & SVGML_LOAD_READ_ONLY) != 0 && (view->state_flags & SVGML_STATE_READING) == 0) {
    return create_svgml_name_n(view, text, length);
  }
  return svgml_name_buffer_intern(view->ctx, &view->record->names, text, length);
}
const char* get_svgml_name(svgml* view, uint16_t id);
const char* get_name_buffer_string(const svgml_name_buffer* names, uint16_t id);
int validate_svgml_name(svgml* view, uint16_t id);
int compact_svgml_name_buffer(gluecontext* ctx, svgml_name_buffer* names);
int count_name_buffer_statistics(svgml* view, svgml_name_statistics* out);
int print_names_buffer(const uint8_t* part, uint32_t size);
int init_debug_helper(void);

#ifdef __cplusplus
}
#endif
