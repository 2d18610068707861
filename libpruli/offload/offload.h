#pragma once

// The offload context: one per engine that may be offloaded to the peer
// engine. It holds the protocol and header versions, the messaging session
// number, the offload timer flag, the debug flags, the offload state machine
// and the operation table through which the rest of the engine reaches the
// offload features without knowing the protocol version.
//
// offload_create (engine start, after graphics and canvas) allocates the
// context (memory kind 6), fills the table with stubs that only log and
// break, registers it with the engine (glueSetOffload), then the version-3
// initialiser (offload_3_0) installs the real operations, registers the
// engine's five offload callbacks and starts the state machine with input
// Initialize. offload_delete (engine exit) shuts the machine down and frees
// the context.
//
// No lock of its own: operations run on their caller's thread; received
// messages run under the engine's multithreading mutex.

#include <stdint.h>

#include "glue/glue_types.h"
#include "log/log.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fsm fsm;
typedef struct offload_context offload_context;

// Operation slots of the table.
enum offload_operation {
  OFFLOAD_OP_GET_VERSION = 0,
  OFFLOAD_OP_GET_CHECKSUM,
  OFFLOAD_OP_HANDLE_EVENT,
  OFFLOAD_OP_HANDLE_SIGNAL,
  OFFLOAD_OP_ATTRIBUTE_UPDATE,
  OFFLOAD_OP_IS_READY_TO_RENDER,
  OFFLOAD_OP_IS_TIME_SYNCHED,
  OFFLOAD_OP_IS_READY_FOR_SIGNAL,
  OFFLOAD_OP_IS_VIEW_READY,
  OFFLOAD_OP_IS_TASK_OFFLOADED,
  OFFLOAD_OP_IS_UPDATE_ALLOWED,
  OFFLOAD_OP_PING_TEST,
  OFFLOAD_OP_BURST_TEST,
  OFFLOAD_OP_TIME_TEST,
  OFFLOAD_OP_MCU_CRASH_TEST,
  OFFLOAD_OP_LOPOWER_TASK_CACHE_RESET,
  OFFLOAD_OP_FINISH_LOPOWER_ANIMATION,
  OFFLOAD_OP_SET_VIEW_RENDERED,
  OFFLOAD_OP_SET_TIME_SYNCED,
  OFFLOAD_OP_PURGE_MESSAGE_QUEUE,
  OFFLOAD_OP_SEND_CACHE_RESET,
  OFFLOAD_OP_SEND_ASSET_FROM_CACHE,
  OFFLOAD_OP_SEND_ASSET_DISCARD,
  OFFLOAD_OP_SEND_TROVE_VALUE,
  OFFLOAD_OP_SEND_SHELL_COMMAND,
  OFFLOAD_OP_DUMP_STATE_HISTORY,
  OFFLOAD_OP_SET_DEBUG_FLAGS,
  OFFLOAD_OP_GET_DEBUG_FLAGS,
  OFFLOAD_OP_LIST_DEBUG_FLAGS,
  OFFLOAD_OP_OFFLOAD_DEBUG_FLAGS,
  OFFLOAD_OP_COUNT
};

// The operations' signatures; each receives the interface record's context
// pointer first.
typedef int (*offload_get_version_op)(offload_context* offload);
typedef int (*offload_get_checksum_op)(offload_context* offload);
typedef int (*offload_handle_event_op)(offload_context* offload, int event);
typedef int (*offload_handle_signal_op)(offload_context* offload, int signal);
typedef int (*offload_attribute_update_op)(offload_context* offload, void* view, uint32_t element,
                                           uint32_t attribute, const char* value);
typedef int (*offload_query_op)(offload_context* offload);
typedef int (*offload_ping_test_op)(offload_context* offload, int size, int count, int reverse,
                                    int random, int size2);
typedef int (*offload_burst_test_op)(offload_context* offload, int size, int count, int loops,
                                     int reverse, int random, int size2);
typedef int (*offload_crash_test_op)(offload_context* offload, int crash);
typedef int (*offload_finish_animation_op)(offload_context* offload, int64_t time, void* view);
typedef int (*offload_send_asset_from_cache_op)(offload_context* offload, const char* path,
                                                int length, void* cache_file, int timed);
typedef int (*offload_send_bytes_op)(offload_context* offload, const char* text, int length);
typedef int (*offload_send_trove_value_op)(offload_context* offload, const char* name,
                                           const void* value);
typedef int (*offload_print_op)(offload_context* offload, const printwriter* writer);
typedef int (*offload_debug_flags_op)(offload_context* offload, const printwriter* writer, int argc,
                                      const char* const* argv);

// What the engine context holds: the context pointer, then the operations.
typedef struct offload_interface {
  offload_context* context;
  void* operations[OFFLOAD_OP_COUNT];
} offload_interface;

// Pipe-test traffic counted over the context's life (for tools and tests).
typedef struct offload_pipe_counts {
  uint32_t messages_sent, messages_received;
  uint64_t bytes_sent, bytes_received;
  uint32_t pings_completed, bursts_completed, tests_completed;
} offload_pipe_counts;

// Where the receive of a view from the peer stands: the view, the offset of
// its current element and the widget version of the current record.
typedef struct offload_view_receive {
  void* view;
  uint32_t current;
  uint16_t widget_major, widget_minor;
  // The view data being received: the view, the message id its buffers
  // carry, the buffers still to come and the announced and received bytes.
  void* data_view;
  uint32_t data_message_id;
  uint32_t data_count;
  uint32_t data_total;
  uint32_t data_received;
} offload_view_receive;

struct offload_context {
  gluecontext* owner;
  // Called with its user value after the engine's time offset changed.
  void (*time_change_callback)(void* user);
  void* time_change_user;
  offload_interface interface;
  fsm* machine;
  uint32_t timer_armed;
  uint32_t debug_flags;
  uint32_t offload_version;
  uint32_t header_version;
  uint32_t session_number;
  offload_pipe_counts pipe_counts;
  offload_view_receive view_receive;
};

int offload_create(gluecontext* ctx);
int offload_delete(gluecontext* ctx);
// The engine's offload context (a report (22) and null when it has none).
offload_context* offload_get_context(gluecontext* ctx);
// The interface record of the engine, or null (no report).
const offload_interface* offload_get_interface(gluecontext* ctx);

uint32_t offload_get_session_number(offload_context* offload);
int offload_set_session_number(offload_context* offload, uint32_t number);
// n + 1, wrapping 0xFFFFFFFF (and 0) to 1: never 0.
uint32_t offload_increment_session_number(offload_context* offload);
uint32_t offload_get_offload_version(void* view_context);
int offload_initialize(offload_context* offload);
int offload_shutdown(offload_context* offload);
// Installs the 30 stubs (offload.cc) and the version-3 operations
// (offload_3_0.cc).
void offload_install_stubs(offload_interface* interface);
void offload_install_v3_operations(offload_interface* interface);
// Registers the engine's offload callbacks (offload_3_0.cc); `on` 0
// unregisters all but the get-state callback.
void offload_register_callbacks(gluecontext* ctx, int on);
// Starts a new messaging session: a new session number and a RESET to the
// peer.
int offload_utils_reset_lopower(offload_context* offload);

// The facade: with no interface record each returns 0 and does nothing.
int offload_get_version(gluecontext* ctx);
int offload_get_checksum(gluecontext* ctx);
int offload_handle_event(gluecontext* ctx, int event);
int offload_handle_signal(gluecontext* ctx, int signal);
int offload_attribute_update(gluecontext* ctx, void* view, uint32_t element, uint32_t attribute,
                             const char* value);
int offload_is_ready_to_render(gluecontext* ctx);
int offload_is_time_synched(gluecontext* ctx);
int offload_is_ready_for_signal(gluecontext* ctx);
int offload_is_view_ready(gluecontext* ctx);
int offload_is_task_offloaded(gluecontext* ctx);
int offload_is_update_allowed(gluecontext* ctx);
int offload_ping_test(gluecontext* ctx, int size, int count, int reverse, int random, int size2);
int offload_burst_test(gluecontext* ctx, int size, int count, int loops, int reverse, int random,
                       int size2);
int offload_time_test(gluecontext* ctx);
int offload_mcu_crash_test(gluecontext* ctx, int crash);
int offload_lopower_task_cache_reset(gluecontext* ctx);
int offload_finish_lopower_animation(gluecontext* ctx, int64_t time, void* view);
int offload_set_view_rendered(gluecontext* ctx);
int offload_set_time_synced(gluecontext* ctx);
int offload_purge_message_queue(gluecontext* ctx);
int offload_send_cache_reset(gluecontext* ctx);
int offload_send_asset_from_cache(gluecontext* ctx, const char* path, int length, void* cache_file,
                                  int timed);
int offload_send_asset_discard(gluecontext* ctx, const char* path, int length);
int offload_send_trove_value(gluecontext* ctx, const char* name, const void* value);
int offload_send_shell_command(gluecontext* ctx, const char* text, int length);
int offload_dump_state_history(gluecontext* ctx, const printwriter* writer);
int offload_set_debug_flags(gluecontext* ctx);
int offload_get_debug_flags(gluecontext* ctx);
int offload_list_debug_flags(gluecontext* ctx);
int offload_debug_flags(gluecontext* ctx, const printwriter* writer, int argc,
                        const char* const* argv);

// Low-power flag bits of the engine context that the link uses.
enum {
  kLopowerInteractive = 0x1,
  kLopowerRedisplayOnCacheBuffer = 0x2,
  kLopowerViewRendered = 0x4,
  kLopowerMemoryRecoveryTried = 0x8,
  kLopowerViewArrivedMask = 0x10,
  kLopowerTimeNotSynced = 0x20,
  kLopowerNotReadyToRender = 0x40,
  kLopowerCacheReleaseTried = 0x100,
};

#ifdef __cplusplus
}
#endif
