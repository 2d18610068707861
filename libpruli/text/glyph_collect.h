#pragma once

// Font subsets for the peer engine, bookkeeping side: the glyph collector
// (per font file, by extended path, the set of glyph values the shapers
// used), the glyph map (per subset, old to new glyph ids) and the attribute
// request queue. glyph_collect_new/_delete/_reset and glyph_map_new/_delete
// are declared in text/text.h.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct glyphset glyphset;

glyphset* glyph_collect_get_glyph_set(void* collector, const char* path);
int glyphset_add_glyph(glyphset* set, uint32_t value);
int glyph_collect_add_glyph(void* collector, const char* path, uint32_t value);
// A new array (pool 5, the caller frees it) of the path's values; with
// `include_zero` glyph 0 is added to the set first.
uint32_t* glyph_collect_get_glyphs(void* collector, gluecontext* ctx, const char* path, int* count,
                                   int include_zero);
int glyph_collect_is_changed(void* collector, const char* path);
void glyph_collect_reset_changed(void* collector, const char* path);
void glyph_collect_init_file_iteration(void* collector);
const char* glyph_collect_next_path(void* collector);

enum { kGlyphMapSlots = 80 };
int glyph_map_replace_glyphs(gluecontext* ctx, void* map, const char* path, const uint32_t* old_ids,
                             const uint32_t* new_ids, int count);
int glyph_map_get_glyph_id(void* map, const char* path, uint32_t old_id, uint32_t* new_id);
void glyph_map_delete_path(gluecontext* ctx, void* map, const char* path);

enum { kAttributeQueueEntries = 4, kAttributeTextSize = 128 };
typedef struct attributequeue attributequeue;
attributequeue* attribute_queue_create(gluecontext* ctx);
void attribute_queue_delete(gluecontext* ctx, attributequeue* queue);
int write_attribute_queue(attributequeue* queue, uint32_t a, uint32_t b, const char* text);
int read_attribute_queue(attributequeue* queue, uint32_t* a, uint32_t* b, char* buffer, int size);
int is_attribute_queue_empty(const attributequeue* queue);

#ifdef __cplusplus
}
#endif
