#pragma once

// The trove: the engine's table of named, typed values shared by views,
// widgets, the host and the peer engine. Names have at most 63 characters;
// each gets an id (0-127) when first registered. Writes mark their ids
// changed and wake the host's main thread once per batch (signal 7).

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTroveCapacity = 128,
  kTroveNameSize = 64,
  kTroveSignal = 7,
};

// Value types.
enum {
  kTroveUndefined = 0,
  kTroveU8 = 1,
  kTroveU16 = 2,
  kTroveU32 = 3,
  kTroveS32 = 4,
  kTroveU64 = 5,
  kTroveFloat = 6,
};

// Write modes: 0 marks the id changed when the value differs, 1 always,
// 2 never.
enum {
  kTroveSetIfChanged = 0,
  kTroveSetAlways = 1,
  kTroveSetSilently = 2,
};

// Flags.
enum {
  kTroveChangeSignalled = 0x1,
  kTrovePaused = 0x2,
  kTroveClosed = 0x4,
};

// One bit per id.
typedef struct trove_id_set {
  uint32_t words[4];
} trove_id_set;

// What callers pass and receive: value (little-endian, by type), write time
// in epoch ms (0 on a write: now), type and type flags.
typedef struct trove_value_block {
  uint8_t value[8];
  int64_t timestamp;
  uint8_t type;
  uint8_t type_flags[3];
} trove_value_block;

typedef struct trove_value {
  trove_value_block block;
  char name[kTroveNameSize];
  int32_t id;
} trove_value;

typedef struct trove trove;
typedef int (*trove_signal_function)(gluecontext* ctx, int signal);
typedef int (*trove_value_callback)(trove* store, const char* name, int id, const trove_value* value, int reserved,
                                    int64_t time, void* user);

struct trove {
  gluecontext* ctx;
  trove_signal_function signal;
  trove_id_set system_ids;
  trove_id_set active_ids;
  trove_id_set saved_active_ids;
  trove_id_set changed_ids;
  uint32_t flags;
  int32_t count;
  trove_value values[kTroveCapacity];
};

trove* create_trove(gluecontext* ctx);
void delete_trove(trove* store);
trove_value* find_trove_value(trove* store, const char* name, int length, int* out_position);
int insert_trove_value(trove* store, const char* name, int length, int position);
int register_trove_value(trove* store, const char* name, const trove_value_block* initial, int* out_id);
int set_trove_value(trove* store, const char* name, const trove_value_block* block, int mode, int* out_changed);
int get_trove_value(trove* store, const char* name, trove_value_block* out);
int get_trove_value_by_id(trove* store, int id, trove_value_block* out);
int get_trove_value_by_index(trove* store, int index, trove_value_block* out);
int get_trove_value_count(trove* store);
int get_trove_value_id(trove* store, const char* name, int* out_id);
int get_trove_id_by_index(trove* store, int index);
const char* get_trove_name_by_index(trove* store, int index);
int is_trove_value_used_by_index(trove* store, int index);
int iterate_trove_values(trove* store, int64_t time, const trove_id_set* ids, trove_value_callback callback,
                         void* user);
int get_trove_changes(trove* store, trove_value_callback callback, int64_t time, void* user, trove_id_set* out);
int set_active_trove_ids(trove* store, trove_id_set* active, const trove_id_set* system, trove_id_set* out_toggled);
int set_trove_state(trove* store, int paused);
int reset_trove(trove* store);
int trove_add_to_allow_list(trove* store, const char* name);
int print_trove_value(trove* store, const char* name, int id, const trove_value* value, int reserved, int64_t time,
                      void* user);
int is_trove_value_equal(const trove_value* stored, const trove_value_block* block);
int is_trove_id_set(const trove_id_set* ids, int id);
int is_trove_id_active(trove* store, int id);
int is_trove_system_id_active(trove* store, int id);
int trove_enable_id(trove_id_set* ids, int id, int on);
void trove_combine_ids(trove_id_set* target, const trove_id_set* source);
void trove_enable_all_ids(trove_id_set* ids);
int trove_mask_is_any_id_set(const trove_id_set* ids);
int trove_mask_is_any_listened_id_changed(const trove_id_set* listened, const trove_id_set* changed);

// The host's side (installed as trove callbacks of the context).
int set_trove_value_callback(gluecontext* ctx, const char* name, const void* value, int type, int mode,
                             uint64_t reserved);
int trove_permission_callback(gluecontext* ctx, const char* name);
int set_and_send_trove_value(gluecontext* ctx, const char* name, const trove_value_block* block, int mode);

#ifdef __cplusplus
}
#endif
