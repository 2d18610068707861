#pragma once

// The asset cache: one table of fixed 104-byte `cachefile` records per
// engine context, holding the images, fonts, texts, binaries, compiled markup
// and timed assets that views use.
//
// Threads and locks: every scan or change of the table (claims, open counts,
// the final update of a load, accounting) runs under the cache's recursive
// mutex. Decoding runs outside it; a record that is open, loading or waiting
// is never reset, reused or evicted. Update workers are detached threads
// counted in the context; delete_cache waits until they have all finished.
//
// Record layout (little-endian, 32-bit references; the same bytes travel to
// the peer engine as a cache header and make up ROM volumes, see romfs.h):
//
//   0 engine context   4 reserved   8 name hash   12 descriptor (i32)
//   16 watermark   20 use counter (i16)   22 open count (i8)
//   23 loading marker (i8)   24 format   28 padding   32 width (i16)
//   34 height (i16)   36 load time (i64)   44 begin   48 end
//   52 next update   56 device handle (u64)   64 reserved   68 message id
//   70 waiting   71 data offset   72 item count   80 length (i32)
//   84 allocated (i32)   88 resource handle   92 reserved   96 buffer
//   100 reserved
//
// The 4-byte references (engine context, buffer) never hold truncated
// pointers: on a 64-bit build they index a process-wide side table
// (cache_ref_*); on a 32-bit build they are the address. Buffer value 1
// means that the data directly follows the record (ROM volumes).
//
// Waits (a missing free record, a load in progress, open records or running
// workers at teardown) are polls of 100 ms through the cache's sleep
// function: a real sleep unless a test installs its own clock.

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"
#include "romfs/romfs.h"
#include "vfs/vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kCacheRecordSize = kRomRecordSize,
  kCacheDefaultRecords = 80,
  kCacheFileVersion = 0x00010068,
  kCacheUpperThreshold = 0x2D00000,  // 45 MiB
  kCacheFreeMargin = 0x1400000,      // 20 MiB
  kCacheUseFresh = 0x7FFF,
  kCacheWaitPolls = 20,
  kCacheWaitMs = 100,
  kCachePathSize = 512,
  kCacheBufferFollows = 1,
};

// Field offsets of a record (those a ROM volume's records also use are
// romfs's).
enum {
  kCacheCtxAt = 0,
  kCacheHashAt = kRomHashOffset,
  kCacheDescriptorAt = kRomDescriptorOffset,
  kCacheWatermarkAt = 16,
  kCacheUsedAt = 20,
  kCacheOpenAt = 22,
  kCacheLoadingAt = 23,
  kCacheFormatAt = 24,
  kCachePaddingAt = 28,
  kCacheWidthAt = 32,
  kCacheHeightAt = 34,
  kCacheLoadTimeAt = 36,
  kCacheBeginAt = 44,
  kCacheEndAt = 48,
  kCacheNextUpdateAt = 52,
  kCacheDeviceHandleAt = 56,
  kCacheReserved64At = 64,
  kCacheMessageIdAt = 68,
  kCacheWaitingAt = 70,
  kCacheDataOffsetAt = 71,
  kCacheItemCountAt = 72,
  kCacheLengthAt = kRomLengthOffset,
  kCacheAllocatedAt = 84,
  kCacheResourceAt = 88,
  kCacheBufferAt = kRomLocationOffset,
};

// File types of records that are not textures.
enum {
  kCacheTypeNone = 0,
  kCacheTypeText = 1,
  kCacheTypeBinary = 2,
  kCacheTypeBmp = 3,
  kCacheTypePng = 4,
  kCacheTypeJpeg = 5,
  kCacheTypeTxi = 6,
  kCacheTypeFont = 7,
  kCacheTypeHostBitmap = 9,
  kCacheTypeCompiledMarkup = 10,
  kCacheTypeBytecode = 11,
  kCacheTypeLottie = 13,
  kCacheTypeTimed = 14,
};

// Open kinds and load flags.
enum {
  kCacheOpenLookup = 0,
  kCacheOpenLoad = 2,
  kCacheOpenLoadAlt = 3,
  kCacheOpenRefuse = 4,
  kCacheLoadQuiet = 0x1,
};

// Cache states.
enum { kCacheDeleted = 0, kCacheRunning = 1, kCacheStopping = 2 };

// Memory kinds of the cache's allocations.
enum {
  kCacheMemMutex = 0,
  kCacheMemPixels = 2,
  kCacheMemText = 3,
  kCacheMemTable = 5,
  kCacheMemBinary = 12,
  kCacheMemLottie = 18,
};

typedef struct cachefile {
  uint8_t bytes[kCacheRecordSize];
} cachefile;

typedef struct cachecontext cachecontext;

// Sleeps `ms` milliseconds of the cache's clock.
typedef void (*cache_sleep_func)(void* user, int ms);

// Host resources ("./Resources/..." paths). get returns 0 with a block, its
// size, its file type and a handle (released with release), else an error.
typedef struct cache_resource_host {
  int (*is_resource)(void* user, const char* path);
  int (*get)(void* user, const char* path, void** out_block, int* out_size, int* out_type, int32_t* out_handle);
  void (*release)(void* user, int32_t handle);
  void* user;
} cache_resource_host;

// The Lottie parser: returns the binary animation (freed with release) and
// its size, or null. `offload_actions` opens and closes the animation file
// of a Lottie player element (a view and an element handle) so that the
// peer engine has it; 22 when the element has no Lottie data.
typedef struct cache_lottie_parser {
  void* (*parse)(void* user, const char* json, int length, int* out_size);
  void (*release)(void* user, void* animation);
  void* user;
  int (*offload_actions)(void* user, void* view, uint32_t element);
} cache_lottie_parser;

// The text engine's fonts as the view-asset services see them: the font
// specifications of the text blob, the deletion of the font manager's fonts
// and the glyph map's font paths. The engine installs the text engine's
// table at start (text_cache_fonts); without one the blob has no fonts and
// there is nothing to delete.
typedef struct cache_text_fonts {
  // The `index`-th font of the text blob: its path (the extended form when
  // asked) and its 16-bit watermark; 0, or 2 past the last font.
  int (*get_font)(void* user, int index, int extended, char* out_path, int size, uint16_t* out_watermark);
  // Resets the text shaper and deletes the font manager's fonts (each
  // font's file is closed through the font deletion hook); 0 or an error.
  int (*delete_fonts)(void* user);
  // Removes a font path from the glyph map; 0 also when it is not there.
  int (*glyph_map_delete_path)(void* user, const char* path);
  void* user;
} cache_text_fonts;

// A stand-in for the offload link's asset messages to the peer engine
// (tests and tools); without one the cache-file pushes use the engine's
// offload operations.
typedef struct cache_offload_link {
  // Sends an open cache file; `path_size` counts the terminating zero.
  int (*send_asset)(void* user, const char* path, int path_size, cachefile* file);
  // Tells the peer to drop its copy of a path.
  int (*discard_asset)(void* user, const char* path, int path_size);
  void* user;
} cache_offload_link;

// --- References (the 4-byte fields of a record) -----------------------------

uint32_t cache_ref_put(const void* pointer);
void* cache_ref_get(uint32_t ref);
void cache_ref_drop(uint32_t ref);

// Raw little-endian field access of a record.
uint32_t cache_get32(const cachefile* file, int at);
void cache_set32(cachefile* file, int at, uint32_t value);

// --- Table -----------------------------------------------------------------

void* create_cache(gluecontext* ctx);
int delete_cache(void* cache);
int reset_cache(cachecontext* cache, int new_count);
cachefile* get_cache_file(cachecontext* cache, int index);
int lock_cache(void* cache);
int unlock_cache(void* cache);
int is_cache_stopped(cachecontext* cache);
int get_cache_count(cachecontext* cache);
int32_t get_cache_total(cachecontext* cache);
int get_cache_workers(cachecontext* cache);
gluecontext* get_cache_engine(cachecontext* cache);
// The cache of a record's engine context (null when there is none).
cachecontext* get_cache_of_file(const cachefile* file);

int32_t get_cache_descriptor(const cachefile* file);
uint32_t get_cache_watermark(const cachefile* file);
uint32_t get_cache_padding(const cachefile* file);
int get_cache_width(const cachefile* file);
int get_cache_height(const cachefile* file);
int32_t get_cache_length(const cachefile* file);
int get_cache_open(const cachefile* file);
uint64_t get_cache_device_handle(const cachefile* file);
uint32_t get_cache_format(const cachefile* file);
uint32_t get_cache_hash(const cachefile* file);
int get_cache_used(const cachefile* file);
int get_cache_loading(const cachefile* file);
int get_cache_waiting(const cachefile* file);
uint32_t get_cache_begin(const cachefile* file);
uint32_t get_cache_end(const cachefile* file);
uint32_t get_cache_next_update(const cachefile* file);
int32_t get_cache_allocated(const cachefile* file);
int64_t get_cache_load_time(const cachefile* file);
int set_cache_device_handle(cachefile* file, uint64_t handle);
int set_cache_message_id(cachefile* file, uint16_t id);
int32_t get_cache_item_total_size(const cachefile* file);
void* get_cache_buffer(const cachefile* file);
// The record's own buffer (no timed item, no data offset).
void* get_cache_raw_buffer(const cachefile* file);
void set_cache_raw_buffer(cachefile* file, void* buffer);

cachefile* create_cache_entry(cachecontext* cache, const char* path);
cachefile* find_cache_file(cachecontext* cache, const char* path);
cachefile* find_cache_file_with_ids(cachecontext* cache, uint16_t message_id);
int set_cache_file_waiting(cachefile* file, int flag);
int is_any_cache_file_waiting(cachecontext* cache);
int set_cache_file_used(cachefile* file, int value);
int delete_cache_file(cachecontext* cache, const char* path);
int reset_cache_file(cachefile* file, int free_data);
int release_cache_memory(cachecontext* cache, const cachefile* keep, uint32_t keep_format, int32_t free_size);
int print_cache_files(cachecontext* cache, uint32_t format);
int get_cache_file_version(void);
// Adds `delta` to the total under the lock (records in the table only).
void add_cache_total(cachecontext* cache, int32_t delta);
// Whether the record lies inside the cache's table.
int is_cache_table_file(cachecontext* cache, const cachefile* file);

// The cache's clock and hosts.
void set_cache_sleep_function(cachecontext* cache, cache_sleep_func sleep, void* user);
void cache_sleep(cachecontext* cache, int ms);
void set_cache_resource_host(cachecontext* cache, const cache_resource_host* host);
void set_cache_lottie_parser(cachecontext* cache, const cache_lottie_parser* parser);
const cache_lottie_parser* get_cache_lottie_parser(cachecontext* cache);
void set_cache_text_fonts(cachecontext* cache, const cache_text_fonts* fonts);
const cache_text_fonts* get_cache_text_fonts(cachecontext* cache);
void set_cache_offload_link(cachecontext* cache, const cache_offload_link* link);
const cache_offload_link* get_cache_offload_link(cachecontext* cache);

// --- Opening and loading ---------------------------------------------------

// An open that would load a file whose last load failed (it was missing,
// refused or not decodable) yields none without loading or logging again,
// until the file changes (its change time), data for the path is pushed
// (create_cache_entry) or reloaded (update_cache_file), or the cache is
// reset. The cache context keeps the last 16 such failures (path hash,
// file type, result, change time); host resources are not kept.
cachefile* open_cache_file_with_type(cachecontext* cache, const char* path, int file_type, uint32_t value, int kind,
                                     int flags);
cachefile* open_cache_file(cachecontext* cache, const char* path, uint32_t value, int kind);
int close_cache_file(cachecontext* cache, cachefile* file);
// One more opener of a record already in the cache (a record found without
// opening it by path); 22 when its open count is at its limit (127).
int reopen_cache_file(cachecontext* cache, cachefile* file);
int load_cache_file(cachefile* file, const char* path, int file_type, uint32_t value, int flags);
// Runs, on the engine's thread, the loaded hook of the files that background
// reloads finished (they defer it: the hook walks the views).
int run_deferred_cache_loaded(gluecontext* ctx);
int read_cache_file(cachecontext* cache, const char* full_path, int kind, int file_type, int flags,
                    uint32_t* out_format, int* out_width, int* out_height, uint32_t* out_begin, uint32_t* out_end,
                    int32_t* out_length, int32_t* in_out_allocated, void* reserved, void** holder,
                    int32_t* out_resource);
int read_resource_file(cachecontext* cache, const char* full_path, int kind, int file_type, int flags,
                       uint32_t* out_format, int* out_width, int* out_height, uint32_t* out_begin, uint32_t* out_end,
                       int32_t* out_length, int32_t* in_out_allocated, void* reserved, void** holder,
                       int32_t* out_resource);
int update_cache_file(cachefile* file, const char* path, int file_type, int flags);

// Streams over an open record.
typedef struct cache_stream cache_stream;
cache_stream* open_cache_stream(gluecontext* ctx, const char* path, const char* mode);
int close_cache_stream(gluecontext* ctx, cache_stream* stream);
size_t read_cache_stream(gluecontext* ctx, void* destination, size_t size, size_t count, cache_stream* stream);
int seek_cache_stream(gluecontext* ctx, cache_stream* stream, long offset, int origin);
long tell_cache_stream(gluecontext* ctx, cache_stream* stream);

// Path predicates.
int is_absolute_path(const char* path);
int is_extracted_filename(const char* path, const char* name);
int is_diskfs_file(gluecontext* ctx, const char* path, int cache_only);
int find_zip_cache_file(gluecontext* ctx, const char* path, void** out_pair);
// Whether a cache path stays inside the work directory: no "..", no
// absolute, drive, mount or scheme prefix ("./Resources/" names are host
// resources and pass).
int is_cache_path_permitted(const char* path);
// is_cache_path_permitted, or a rooted path ("/...", no climbing) in one of
// the cache's resource roots: the folder of a view its engine holds (loaded
// here, or rebuilt from the peer engine's view, which keeps the peer's
// path), the work directory, or a font file the text blob names. 1 or 0.
int is_cache_path_in_roots(cachecontext* cache, const char* path);
// The one refusal of a path outside the resource folder, whatever names it
// (an attribute, an asset path, a load of any mode): logs "Path outside the
// resource folder" with the path, once while the cache remembers the
// refusal, and returns 13. A null cache logs every time.
int refuse_cache_path(cachecontext* cache, const char* path);
// Keeps in mind that the peer engine has no file at `path` (it answered
// FILE NOT FOUND): opens of the path, of any type, yield none without asking
// again until data for it is pushed or the failures are forgotten. 0 or 22.
int note_cache_file_missing(cachecontext* cache, const char* path);
// Forgets every failure kept in mind (a new app asks for its files anew).
void forget_cache_failures(cachecontext* cache);

// The name under which the compiled markup of a markup path is stored: with
// `with_directory`, in the host's compiled-markup directory (else the work
// directory); `hashed` names it by the path's hash ("%08X"), otherwise by
// the path with '/', ':' and '\\' written as '-' (a leading '.', '/', ':' or
// '\\' becomes '#'), cut at a '#', and ".cache". 0, 22 for missing
// arguments or no room for the hash, 7 when the name and
// ".cache" leave fewer than 8 bytes.
int make_compiled_xml_path(gluecontext* ctx, const char* path, char* out, int size, int with_directory, int hashed);

#ifdef __cplusplus
}
#endif
