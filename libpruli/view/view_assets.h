#pragma once

// A view's assets in the asset cache: opening its images, text files and
// fonts for the peer engine, checking which of them are still missing,
// pushing and resetting cache files (one path or every file of a
// manifest), re-laying out the texts of timed text files, and deleting the
// engine's fonts.
//
// The text engine's fonts reach the cache through the table the engine
// installs at start (set_cache_text_fonts), the peer engine through the
// engine's offload operations (a stand-in installed with
// set_cache_offload_link takes their place); a Lottie player element
// goes to the Lottie parser's `offload_actions`.

#include <stdint.h>

#include "cache/cache.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of cache_file_push and cache_file_reset.
enum {
  kCacheFileKeep = 0x1,  // push: keep the file in the cache; reset: reload a cached file in place
  kCacheFilePeer = 0x2,  // push: send the file to the peer; reset: tell the peer to discard it
};

// Opens (and closes again) every image, text file and Lottie animation of
// the view, then drops the cached fonts the text blob no longer uses (or
// needs in a newer version) and opens every font of the blob. 0, 22.
int open_svgml_font_and_image_files(svgml* view);
// 1 when a font of the text blob is not in the cache (each logged).
int is_any_font_file_missing(svgml* view);
// 1 when an image or text file of the view is not in the cache (each
// logged).
int is_any_image_or_text_href_file_missing(svgml* view);

// For a timed file of texts: every text element of every view whose text
// file is this file has its line layout dropped, so that it is laid out
// again with the current text. Called from the cache's loaded hook.
int relayout_timed_text_files(gluecontext* ctx, const cachefile* file);

// One action on one file: flags, the file's format and its path.
typedef int (*cache_path_action)(gluecontext* ctx, int flags, uint32_t format, const char* path);
// Runs the action on the path, or on every file of a ".manifest" document
// (12 when it cannot be read, 22 when its root is not a manifest).
int process_path_and_flags(gluecontext* ctx, int flags, const char* path, cache_path_action action);
// Loads a file into the cache, sends it to the peer (kCacheFilePeer) and
// keeps it (kCacheFileKeep) or deletes it again. 32 (not logged) when the
// engine has no link to its peer or the link is down.
int cache_file_push(gluecontext* ctx, int flags, const char* path);
// Reloads a cached file in place (kCacheFileKeep) and/or tells the peer to
// discard it (kCacheFilePeer).
int cache_file_reset(gluecontext* ctx, int flags, const char* path);
int file_push(gluecontext* ctx, int flags, uint32_t format, const char* path);
int reset_file(gluecontext* ctx, int flags, uint32_t format, const char* path);

// Resets the text shaper and deletes the font manager's fonts; 22 when the
// text engine refuses.
int delete_engine_fonts(gluecontext* ctx);

#ifdef __cplusplus
}
#endif
