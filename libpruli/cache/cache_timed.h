#pragma once

// Timed cache files: one record of format 14 whose buffer is a header block
// ("EPPu", version 0x10000040) of items, each a texture or a text with its
// own validity window [begin, end] (inclusive, epoch seconds); at most one
// item is current. Also the timed versions that the public API loads into
// ordinary records (load_cache_timed_texture, load_cache_timed_strings), and
// the next moment at which any cached content changes.
//
// Header block, little-endian, at the record's buffer plus its data offset
// (a multiple of 4; at least 64 bytes):
//   0 magic   4 version   8 flags (1 host bitmaps, 2 textures, 4 host
//   strings, 8 texts)   12 count   16 capacity   20 current (-1: none)
//   24 items of 40 bytes: 0 data reference, 8 begin, 12 end, 16 length,
//      20 format, 24 padding, 28 width (i16), 30 height (i16), 32 data offset
// Items are ordered by end, latest first. In memory an item's data is a
// separate block owned by the timed file (its reference a cache reference).
//
// A stored ".timed" file is the same header followed by the items' data;
// there each item's data field is the byte offset of its data in the file,
// checked against the file before use.
//
// update_timed_cache_file and append_timed_cache_file take no lock: their
// callers hold the cache lock or own the record.

#include "cache/cache.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTimedMagic = 0x75505045,
  kTimedVersion = 0x10000040,
  kTimedHeaderSize = 24,
  kTimedItemSize = 40,
  kTimedMinimumBlock = 64,
  kTimedFlagHostBitmaps = 1,
  kTimedFlagTextures = 2,
  kTimedFlagHostStrings = 4,
  kTimedFlagTexts = 8,
};

// One timed string for load_cache_timed_strings.
typedef struct cache_timed_string {
  const char* text;
  uint32_t begin;
  uint32_t end;
} cache_timed_string;

int is_timed_cache_item(const cachefile* file);
int get_timed_cache_item_count(const cachefile* file);
uint32_t get_timed_item_flags(const cachefile* file);
int is_timed_cache_item_texture(const cachefile* file);
uint32_t get_timed_cache_item_format(const cachefile* file);
void* get_timed_cache_item_buffer(const cachefile* file);
int32_t get_timed_cache_item_size(const cachefile* file);
int get_timed_current_index(const cachefile* file);
int get_timed_cache_file_at_index(const cachefile* file, cachefile* out, int index);
int init_timed_cache_file_header(gluecontext* ctx, void** holder, int32_t* out_length, int32_t* in_out_allocated,
                                 uint32_t flags, int capacity);
int append_timed_cache_item_header(void* header, int32_t length, uint32_t format, uint32_t begin, uint32_t end,
                                   uint32_t padding, int width, int height, void* data);
int init_timed_cache_file(cachefile* out, void* header, int32_t size);
int append_timed_cache_file(cachefile* file, cachefile* item, uint32_t flags);
int release_timed_cache_item(cachefile* file);
// Frees the data of every item of a header block that no record holds.
void free_timed_cache_items(gluecontext* ctx, void* header);
int update_timed_cache_file(cachefile* file, int64_t time_ms, int purge);
int cache_find_next_update_time(cachecontext* cache, void* reserved, int64_t time_ms, uint32_t* out_next);
int load_cache_timed_texture(cachecontext* cache, const char* name, uint32_t begin, uint32_t end, uint32_t format,
                             int width, int height, int row_bytes, int32_t size, const void* pixels);
int load_cache_timed_strings(cachecontext* cache, const char* name, const cache_timed_string* items, int n);

// Stored ".timed" files: the header with item offsets, then the data.
// `write` receives the file's bytes; the header must hold its items in
// memory form. 0 or 22.
typedef int (*cache_timed_writer)(void* user, const void* bytes, int length);
int write_timed_cache_file(const void* header, cache_timed_writer write, void* user);
// Turns a stored file of `size` bytes into a header block in memory with
// its items' data copied out (holder and allocated as for a loader). 0, 22
// for a malformed file (an offset or length outside it), 12.
int read_timed_cache_file(gluecontext* ctx, const uint8_t* file, int32_t size, void** holder, int32_t* allocated,
                          int32_t* out_length);

#ifdef __cplusplus
}
#endif
