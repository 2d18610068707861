#pragma once

// Attribute value datatypes: the numeric grammars and their print forms.
// Parsers read at most `length` bytes of the text and leave the output
// untouched when they refuse it.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVGML_STRTOINT_FAILED ((int32_t)0x80000000)

// Decimal text to sign x (mantissa x scale / divisor), truncated toward
// zero; a fraction is accepted when scale is at least 2.
int32_t strtoint(const char* text, int length, int32_t scale);
// "%.3f" (shortfixed "%.2f") in the C locale without trailing zeros and
// without a dangling ".". 0, or kPruliTooLarge when the text was cut.
int print_double_value(double value, int decimals, char* buffer, int size);

int parse_int_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                    int output_size, const char* id_name);
int parse_fixed_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char* id_name);
int parse_shortfixed_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length,
                           void* output, int output_size, const char* id_name);
int print_int_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);
int print_fixed_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);
int print_shortfixed_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Datatype numbers (bits 8-12 of an attribute handle).
enum {
  SVGML_DT_ANY = 0,
  SVGML_DT_ENUM,
  SVGML_DT_SHORT,
  SVGML_DT_INT,
  SVGML_DT_EVENT,
  SVGML_DT_COLOR,
  SVGML_DT_FIXED,
  SVGML_DT_LENGTH,
  SVGML_DT_NAME,
  SVGML_DT_STRING,
  SVGML_DT_DURATION,
  SVGML_DT_EVENTSET,
  SVGML_DT_KEYCODE,
  SVGML_DT_TRANSLATE,
  SVGML_DT_ROTATE,
  SVGML_DT_SCALE,
  SVGML_DT_TRANSFORM,
  SVGML_DT_EASING,
  SVGML_DT_SHORTFIXED,
  SVGML_DT_TRIGGER,
  SVGML_DT_TYPEHANDLE,
  SVGML_DT_BITMASK,
  SVGML_DT_CHANGE,
  SVGML_DT_ANIMATION,
  SVGML_DT_FORMAT,
  SVGML_DT_EXPRESSION,
  SVGML_DT_BYTE,
  SVGML_DT_FLOAT,
  SVGML_DT_FLOATEASING,
  SVGML_DT_BLOB,
  SVGML_DT_COUNT
};

// Datatype flags.
enum {
  SVGML_DT_VARIABLE_SIZE = 1,  // size found from the value, compared byte-wise
  SVGML_DT_STYLE_AS_TEXT = 2,  // a style keeps the value as text
};

typedef int (*svgml_parse_value_fn)(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length,
                                    void* output, int output_size, const char* id_name);
typedef int (*svgml_print_value_fn)(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer,
                                    int size);

typedef struct svgml_datatype {
  uint32_t bits;  // datatype number << 8
  uint32_t flags;
  uint32_t size;
  const void* undefined_value;
  const void* inherit_value;  // none when the datatype has no inherit value
  const void* none_value;
  const char* error_message;
  svgml_parse_value_fn parse;
  svgml_print_value_fn print;
} svgml_datatype;

// The datatype record of a number 0-29; none above.
const svgml_datatype* get_svgml_datatype(uint32_t number);

typedef struct svgml_length {
  float absolute;
  float percent;
  uint32_t flags;  // bit 0 undefined, bit 1 the "$" marker
} svgml_length;

int parse_attribute_value(svgml* view, uint32_t element, uint32_t attribute, void* output, int output_size,
                          const char* text, int length);
int print_attribute_value(svgml* view, const svgml_datatype* datatype, uint32_t attribute, const void* value,
                          int value_size, char* buffer, int size);
int is_special_value(const void* value, const void* reference, const svgml_datatype* datatype);
int copy_to_buffer(char** buffer, int* size, const char* text);
int parse_array_of_values(svgml* view, uint32_t element, uint32_t attribute, const svgml_datatype* component,
                          int minimum, int maximum, const char* text, int length, void* output, int output_size,
                          int* out_count, const char* id_name);
int print_array_of_values(svgml* view, uint32_t attribute, const svgml_datatype* component, const void* values,
                          int count, char* buffer, int size);
// Next word of a separated word list; 1 with the word, 0 at the end, 22 on a
// bad character (*at then points at it).
int svgml_sswp_it_next_word(const char* text, int length, int* at, int* word_start, int* word_length);

int32_t get_enum_value(const char* name);
const char* get_value_name(int32_t value, const char* default_name);
int32_t get_event_value(svgml* view, const char* name);
const char* get_event_name(svgml* view, int32_t value);
int32_t get_state_value(const char* name);
uint32_t get_keycode_value(const char* name);
const char* get_keycode_name(uint32_t value);
int32_t get_format_value(const char* name);
const char* get_format_name(int32_t value);
int get_color_value(svgml* view, const char* text, int length, uint32_t* out_color);
const char* get_color_name(svgml* view, uint32_t color, const char* default_name);

#define PARSE_PRINT(stem)                                                                                   \
  int parse_##stem##_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, \
                           void* output, int output_size, const char* id_name);                             \
  int print_##stem##_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);
PARSE_PRINT(enum)
PARSE_PRINT(short)
PARSE_PRINT(event)
PARSE_PRINT(color)
PARSE_PRINT(length)
PARSE_PRINT(name)
PARSE_PRINT(string)
PARSE_PRINT(duration)
PARSE_PRINT(eventset)
PARSE_PRINT(keycode)
PARSE_PRINT(translate)
PARSE_PRINT(rotate)
PARSE_PRINT(scale)
PARSE_PRINT(transform)
PARSE_PRINT(easing)
PARSE_PRINT(trigger)
PARSE_PRINT(typehandle)
PARSE_PRINT(bitmask)
PARSE_PRINT(change)
PARSE_PRINT(animation)
PARSE_PRINT(format)
PARSE_PRINT(expression)
PARSE_PRINT(byte)
PARSE_PRINT(float)
PARSE_PRINT(floateasing)
PARSE_PRINT(blob)
#undef PARSE_PRINT

#ifdef __cplusplus
}
#endif
