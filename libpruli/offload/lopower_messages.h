#pragma once

// The writers of engine offload messages to the peer engine and the handlers
// of what the peer sends (both engine roles), with the offload pushes the
// state machines make (offload_utils.cc).
//
// Writers return 0 or an errno-style code; a send failure is returned as it
// is. Handlers have the dispatcher's signature (offload_message.h) and treat
// everything the peer sends as untrusted: every length and text is checked
// against the bytes that arrived before it is read.

#include <stdint.h>

#include "cache/cache.h"
#include "glue/glue_types.h"
#include "offload/offload_message.h"
#include "trove/trove.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  // A trove record: the name (64 bytes) and the value as the trove stores
  // it, without the padding of the value block in memory.
  kTroveValueWireSize = 20,
  kTroveRecordSize = kTroveNameSize + kTroveValueWireSize,  // 84
  kTroveRecordsPerPush = 16,
  kTrovePushSize = kTroveRecordSize * kTroveRecordsPerPush,  // 1344
  kAttributeRecordSize = 140,
  kAttributeValueSize = 132,
  kAttributeTextMax = 128,
  kTimeSyncSize = 40,
  kTimeSyncSlots = 4,
  kCacheThresholdRelease = 0x1900000,  // 25 MiB
};

// Offload trace bits of the engine's trace flags.
enum {
  kTraceMessages = 0x1,
  kTraceAssets = 0x4,
  kTraceViewData = 0x10,
  kTraceLocaleList = 0x20,
  kTraceColorList = 0x40,
  kTraceEventList = 0x80,
  kTraceTextBlobs = 0x400,
  kTraceAssetDiscard = 0x800,
};

// The generic writer: the type's specific header (offload_message.h's
// table) and the data as payload.
int send_tivro_message(gluecontext* ctx, const uint8_t* data, int length, int message_id, int type);

int send_lopower_ready(gluecontext* ctx);
int lopower_error_push(gluecontext* ctx, int status);
int lopower_fetch_resource(gluecontext* ctx, const char* path, uint32_t image_format);
int init_app_push(gluecontext* ctx, uint32_t offload_flags);
int time_sync_push(gluecontext* ctx);
int settings_push(gluecontext* ctx);
int color_list_push(gluecontext* ctx);
int event_list_push(gluecontext* ctx);
int localetext_push(gluecontext* ctx);
// The engine's trove values, 16 records to a TROVE PUSH.
int trove_push(gluecontext* ctx);
int send_single_trove_value(gluecontext* ctx, const char* name, const trove_value_block* value);
// ATTRIBUTE PUSH of an element's attribute as text (null: "undefined").
int send_attribute_value(gluecontext* ctx, uint32_t ein, uint32_t attribute, const char* text);
int send_shell_command(gluecontext* ctx, const char* text, int length);
int update_start_push(gluecontext* ctx);
int update_ready_push(gluecontext* ctx);
int reset_push(gluecontext* ctx);
int ready_to_interactive_mode_push(gluecontext* ctx);
int send_cache_reset_to_lopower(gluecontext* ctx);
int lopower_discard_cache_file(gluecontext* ctx, const char* path);
int offload_utils_send_deoffload_request(gluecontext* ctx);
// FILE NOT FOUND for a path of `length` bytes (its NUL counted).
int send_file_not_found(gluecontext* ctx, const char* path, int length);
// TIMED ASSET FINISH {timed-item flags, path hash} after the items of a
// timed file (a new message id).
int send_timed_asset_finish(gluecontext* ctx, uint32_t flags, uint32_t hash);
// ASSET PUSH (or TIMED ASSET PUSH), CACHE HEADER and CACHE BUFFER of an
// open cache file under one message id.
int send_asset_from_cache(gluecontext* ctx, const char* path, int path_length, cachefile* file,
                          int timed);
// Answers an asset request with the file and closes it.
int send_and_close_cache_file(gluecontext* ctx, cachecontext* cache, cachefile* file, int is_image,
                              const char* path, int path_length, uint64_t requester_timestamp,
                              uint32_t image_format, int timed);

// The offload pushes.
int offload_utils_send_offload_data(gluecontext* ctx);
int offload_utils_send_offload_finalize_data(gluecontext* ctx);
int offload_utils_send_deoffload_data(gluecontext* ctx);
int offload_utils_send_ready_to_interactive(gluecontext* ctx);
void set_not_ready_to_render(gluecontext* ctx);

// Handlers (the dispatcher's table, peer_messages.cc).
int asset_request_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int asset_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int timed_asset_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                              int);
int timed_asset_finish_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                                int);
int asset_keep_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int cache_header_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int cache_buffer_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int color_list_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int event_list_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int locale_list_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int cache_reset_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int settings_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int init_app_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int trove_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int file_not_found_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                            int);
int asset_discard_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int time_sync_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int remote_shell_command_callback(gluecontext*, tivro_message_record*, const uint8_t*, int,
                                  uint8_t*, int);
int update_fonts_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int update_start_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int update_ready_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int reset_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int trace_only_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);

#ifdef __cplusplus
}
#endif
