#pragma once

// Font matching: every character of a text gets a font id, first from the
// element's font family list (at most five), then from the platform's font
// matcher (application processor) or from the fonts of the text blob (peer
// engine). The unit of work is a text run.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kTextRunInline = 6, kFontFamilyMax = 5, kFontFamilyNameMax = 64 };
enum { kDefaultStyleLow = 0x7ffff80, kDefaultStyleHigh = 1023 };

typedef struct textrun {
  uint32_t inline_codes[kTextRunInline];
  uint16_t inline_ids[kTextRunInline];
  uint32_t* codes;
  uint16_t* ids;
  int length;
  int unmatched;
  int position;
  int on_heap;
} textrun;

void textrun_init(textrun* run);
int textrun_set(textrun* run, gluecontext* ctx, const char* text, int length, uint32_t style_low,
                uint32_t style_high, uint16_t initial_id);
void textrun_reset(textrun* run, gluecontext* ctx);
int textrun_get_length(const textrun* run);
uint32_t* textrun_get_unicodes(textrun* run);
uint16_t* textrun_get_font_ids(textrun* run);
int textrun_get_unmatched_count(const textrun* run);
int textrun_match_current(textrun* run, uint32_t code, uint16_t font_id);
void textrun_match_unmatched_with_font(textrun* run, uint16_t font_id);

typedef struct fontfamilyiterator {
  const char* next;
  char name[kFontFamilyNameMax];
} fontfamilyiterator;
int fontfamilyiterator_get_first(fontfamilyiterator* it, const char* list);
int fontfamilyiterator_get_next(fontfamilyiterator* it);

// A run of text and the font that covers it, from the platform matcher.
typedef struct fontmatchrecord {
  int kind;  // 1 font id given, 2 font file given
  int font_id;
  const char* path;
  int index;
  int weight;
  int variable;
  const uint16_t* text;  // UTF-16
  int length;            // UTF-16 units
} fontmatchrecord;

typedef int (*font_match_run_callback)(gluecontext* ctx, const fontmatchrecord* record, void* user);
typedef int (*font_match_define_callback)(gluecontext* ctx, const fontmatchrecord* record,
                                          int* font_id, int* weight, int* variable);
// The callback that receives a matched run.
typedef int (*font_match_callback)(gluecontext* ctx, textrun* run, void* user);

int font_matcher_match_string(gluecontext* ctx, const char* families, uint32_t style_low,
                              uint32_t style_high, const char* text, int length,
                              font_match_callback callback, void* user);
// The font specification (in the context's blob) of a font file; variable
// -128 detects it from the font.
void* font_matcher_add_font_to_textblob(gluecontext* ctx, const char* path, int index, int variable,
                                        uint32_t weight);
int font_matcher_define_font(gluecontext* ctx, const fontmatchrecord* record, int* font_id,
                             int* weight, int* variable);
int font_matcher_font_run_callback(gluecontext* ctx, const fontmatchrecord* record, void* user);

// The platform font matcher (application processor only): walks the UTF-16
// text in runs of one covering font, in text order, calling `run` for each.
// The locale comes from the "locale" environment variable ("en-US").
int glueFontMatcher(gluecontext* ctx, const uint16_t* text, int length, const char* family,
                    int weight, font_match_run_callback run, void* user,
                    font_match_define_callback define);

#ifdef __cplusplus
}
#endif
