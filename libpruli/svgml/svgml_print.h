#pragma once

// Views turned back into text for people: the markup printer (to a file, a
// memory buffer, a callback or the console, through a 256-byte stream), the
// memory and view-stack reports, and date and time formatting with the
// host's localised names.
//
// Every attribute value is printed between single quotes with "'", "&" and
// "<" written as entity references (the text of text elements also every
// character outside printable ASCII), so that the printed markup reads back
// to the same elements; values longer than the stream buffer are written in
// pieces.

#include <stdint.h>
#include <stdio.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kPrintStreamCapacity = 256,
  kPrintMemoryStep = 8000,
  kPrintMemoryKind = 17,
};

typedef void (*print_sink_func)(void* user, const char* text, int length);

// Where printed text goes: any of a file, a sink callback and a memory
// buffer (as much as fits before its last byte, always NUL-terminated).
typedef struct print_stream {
  gluecontext* ctx;
  FILE* file;
  print_sink_func sink;
  void* sink_user;
  char* memory;
  int memory_capacity;
  int memory_position;
  int length;
  int capacity;
  char buffer[kPrintStreamCapacity];
} print_stream;

// Ranges: start 0 is the view's first element; end 0 is the end of the view
// when start is 0, else the end of the element at start with its subtree.
int print_svgml(FILE* file, svgml* view, uint32_t start, uint32_t end, int depth);
int snprint_svgml(char* buffer, int capacity, svgml* view, uint32_t start, uint32_t end, int depth);
// A buffer of memory kind 17 that the caller frees (glueFreeMemory), or
// null (out length 0).
char* print_view_to_memory(svgml* view, uint32_t start, uint32_t end, int* out_length);
int print_view_offset_range(svgml* view, uint32_t start, uint32_t end, FILE* file);
int print_view_line_range(svgml* view, int first_line, int line_count, int numbered);
int print_svgml_to_printfile(print_stream* stream, svgml* view, uint32_t start, uint32_t end, int depth);
int print_file_printf(print_stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes a text of any length (in pieces of the stream buffer).
int print_file_write(print_stream* stream, const char* text, int length);
int print_file_flush(print_stream* stream);

// Reports on the console.
int print_svgml_memory_usage(svgml* view);
int print_svgml_stack(svgml* view);
int print_svgml_state(svgml* view);
int get_svgml_state_as_string(svgml* view, char* buffer, int capacity);

// Time fields of print_strftime.
typedef struct print_time_fields {
  int seconds, minutes, hours;
  int day;      // 1-31
  int month;    // 0-11
  int years;    // since 1900
  int weekday;  // 0 = Sunday
  int yearday;  // 0-365
} print_time_fields;

// The characters written; 0 when the output filled up or (reported) for
// bad arguments; 22 (reported) for a width not below the room left.
int print_strftime(svgml* view, char* output, int capacity, const char* pattern, const print_time_fields* time);
// Padding kinds: 0 natural, '-' none, '0' zeros, '_' spaces.
int snprintf_with_padding(char* output, int capacity, int value, int natural_width, int padding, int width);

#ifdef __cplusplus
}
#endif
