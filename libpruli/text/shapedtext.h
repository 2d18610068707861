#pragma once

// Shaped text: heap records of shapes (one per glyph, in display order),
// their place in the text blob, and (application processor) shaping a
// matched text run with HarfBuzz.

#include <stdint.h>

#include "glue/glue_types.h"
#include "text/font_matcher.h"
#include "text/text_blob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Style bits the shaper reads.
enum {
  kTextStyleTabular = 1,
  kTextStyleNoLigatures = 2,
  kTextStyleRtl = 4,
};

// A span of a textarea: the first two 16-bit fields are its byte length and
// byte start in the UTF-8 text (36 bytes).
typedef struct textspan {
  uint16_t length;
  uint16_t start;
  uint8_t rest[32];
} textspan;

// Heap records (pool 13).
int shapedtext_create(gluecontext* ctx, shapedtext** record, float font_size, uint32_t style_low,
                      uint32_t style_high);
int shapedtext_add_shapes(gluecontext* ctx, shapedtext** record, const textshape* shapes,
                          uint32_t count);
textshape* shapedtext_get_shapes(shapedtext* record, uint32_t* count);
float shapedtext_get_font_size(const shapedtext* record);
void shapedtext_get_text_style(const shapedtext* record, uint32_t* low, uint32_t* high);
uint64_t shapedtext_get_id(const shapedtext* record);
uint32_t shapedtext_get_hash(const shapedtext* record);
void shapedtext_delete(gluecontext* ctx, shapedtext* record);

int shapedtext_add_to_textblob(textblob* blob, shapedtext* record, uint32_t id_low,
                               uint32_t id_high, uint32_t hash);
shapedtext* shapedtext_get_from_textblob(const textblob* blob, uint64_t id, uint32_t hash);
int shapedtext_remove_from_textblob(textblob* blob, uint64_t id, uint32_t hash);
int shapedtext_iterate_shapes(textblob* blob, shapedtext* record, textblob_shape_callback callback,
                              void* user);

// Shaping (application processor).
int enter_harfbuzz(void* shaper, gluecontext** previous);
int exit_harfbuzz(gluecontext* previous);
void script_to_string(char out[5], uint32_t script);
int harfbuzz_iterate_text(void* shaper, const uint32_t* codes, int count, int* run_start,
                          int* run_length, uint32_t* script, int* position);
int shapedtext_create_and_shape_text(gluecontext* ctx, shapedtext** record, textrun* run,
                                     int span_count, const textspan* spans, float font_size,
                                     uint32_t style_low, uint32_t style_high);
// Shapes a string literal at size 24 with the default style and stores it
// in the context's blob under its hash (when setting 23 enables it).
int textblobutils_add_text(gluecontext* ctx, const char* family, const char* text, int length);

#ifdef __cplusplus
}
#endif
