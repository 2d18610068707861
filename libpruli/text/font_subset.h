#pragma once

// Font subsets for the peer engine (application processor): OpenType
// subsets through HarfBuzz's subsetter, emoji atlas subsets through the
// glyph renderer, and the delta blob of one changed element with its own
// subset fonts.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"
#include "text/textlayout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kSubsetMaxFonts = 21, kSubsetMaxAxes = 16 };

// A subset of the font data holding the glyph ids and code points (pool 5,
// the caller frees it); new_ids[i] is glyph_ids[i] in the subset.
uint8_t* font_subset_ttf(gluecontext* ctx, const void* data, size_t length, int face_index,
                         const uint32_t* glyph_ids, int glyph_count, const uint32_t* codes,
                         int code_count, uint32_t* new_ids, size_t* size);
// An emoji atlas of the colour font's glyphs for the values (code points,
// or glyph ids with bit 27), pool 5.
uint8_t* font_subset_atlas(gluecontext* ctx, const void* data, size_t length, int face_index,
                           const uint32_t* values, int count, size_t* size);

typedef struct fontsubsetrecord {
  size_t size;
  int face_index;
  uint16_t source_font_id;
  char path[512];
  uint8_t* data;
} fontsubsetrecord;

// Builds the delta blob of an element's text layout: its shaped text and
// layout, one subset font per font they use (added to the delta blob under
// new font ids), and the shapes rewritten to the subsets' glyph ids.
// `records` (an array of `count`) is freed with font_subset_records_free.
int textblobutils_get_textblob_delta_and_font_subsets(gluecontext* ctx, textblob* source,
                                                      textlayout* layout, int mode, textblob* delta,
                                                      fontsubsetrecord** records, int* count);
void font_subset_records_free(gluecontext* ctx, fontsubsetrecord* records, int count);

#ifdef __cplusplus
}
#endif
