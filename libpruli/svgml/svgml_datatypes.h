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
// without a dangling ".". 0, or 75 when the text was cut.
int print_double_value(double value, int decimals, char* buffer, int size);

int parse_int_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                    int output_size, const char* id_name);
int parse_fixed_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length, void* output,
                      int output_size, const char* id_name);
int parse_shortfixed_value(svgml* view, uint32_t element, uint32_t attribute, const char* text, int length,
                           void* output, int output_size, const char* id_name);
int print_int_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);
int print_fixed_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer, int size);
int print_shortfixed_value(svgml* view, uint32_t attribute, const void* value, int value_size, char* buffer,
                           int size);

#ifdef __cplusplus
}
#endif
