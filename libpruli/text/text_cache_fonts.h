#pragma once

// The text engine's fonts as the asset cache's view-asset services reach
// them (set_cache_text_fonts): the font specifications of the context's
// current text blob, the deletion of the engine's loaded fonts and the
// glyph map's font paths. The engine installs the table at start.

#include "cache/cache.h"
#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The table over the context's text engine; the cache keeps a copy.
cache_text_fonts text_cache_fonts(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
