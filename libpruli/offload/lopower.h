#pragma once

// What the high-power engine prepares for the peer engine: font subsets of
// the fonts its views use, the text blob's glyphs renumbered to them, and
// the text blob itself.

#include "cache/cache.h"
#include "glue/glue_types.h"
#include "offload/lopower_messages.h"
#include "text/text_blob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Rebuilds the subset of every font whose glyph set changed. `send_now` 1
// pushes each new subset at once; 0 makes the peer drop its copy (ASSET
// DISCARD), so that it asks again.
int subset_changed_font_files(gluecontext* ctx, int send_now);
// The subset of the source font for the glyphs of the extended path, into
// the target entry (format 7 with a fresh watermark); the glyph map then
// maps the path's source glyph ids to the subset's.
int font_subset_for_lopower(gluecontext* ctx, const char* extended_path, int face_index,
                            cachefile* source, cachefile* target);
// Replaces every glyph id of the blob's shapes by its subset id (emoji
// fonts keep theirs); a glyph the map does not know becomes 0 and fails the
// call with 22.
int modify_text_blob_by_glyph_map(gluecontext* ctx, textblob* blob);
// TEXT BLOB: a copy of the engine's text blob without unreferenced fonts,
// its glyphs renumbered to the subsets.
int text_blob_push_modified_copy(gluecontext* ctx);

// Converts a cached image for the peer: `out` becomes a copy of the file's
// record holding the image in the low-power texture form of the requested
// format (0x80000000: the file's own), marked with bit 30. The caller
// releases out's data in every case (release_converted_image).
int convert_image_for_lopower(gluecontext* ctx, cachefile* file, cachefile* out,
                              uint32_t requested_format);
void release_converted_image(gluecontext* ctx, cachefile* out);

int text_blob_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int text_blob_update_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                              int);

#ifdef __cplusplus
}
#endif
