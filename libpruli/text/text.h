#pragma once

// The text sub-contexts the engine context creates and deletes: the text
// shaper (one per context), the text blob with its item buffer, the glyph
// map and the glyph collector of font subsets; and the text metrics the
// expression evaluator asks for.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void* create_text_shaper(gluecontext* ctx);
void delete_text_shaper(void* shaper);
// Drops the shaper's cached HarfBuzz font (run before the font table is
// reset: the cached font refers to a loaded engine font).
void reset_text_shaper(void* shaper);
void* textblob_create(gluecontext* ctx, int capacity);
void textblob_delete(gluecontext* ctx, void* blob);
int textblob_reset(void* blob);
void* glyph_map_new(gluecontext* ctx);
void glyph_map_delete(gluecontext* ctx, void* map);
void* glyph_collect_new(void);
int glyph_collect_close_font_subset_files(void* collector, gluecontext* ctx);
void glyph_collect_reset(void* collector);
void glyph_collect_delete(void* collector);
// The expression evaluator's text-metric services served by this text
// engine (for tvx_set_services); none on the low-power engine, which does
// not lay text out.
const struct tvx_services* text_expression_services(void);

#ifdef __cplusplus
}
#endif
