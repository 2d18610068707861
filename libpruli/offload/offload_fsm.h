#pragma once

// The high-power engine's offload state machine: 14 states, 16 inputs, the
// transition table and actions (hipower_fsm.cc), the wrapper the rest of the
// engine calls (offload_fsm.cc) and the offload timer (offload_utils).
//
// Inputs come from the host's offload events (offload_event_callback), from
// the peer engine's messages (LOPOWER_READY, LOPOWER_ERROR, READY TO
// INTERACTIVE MODE) and from the offload timer. Every completed transition
// is told to the host (glueOffloadNotifyStateChange) with the new state
// number; the last 100 transitions are kept for the history print.

#include <stdint.h>

#include "glue/glue_types.h"
#include "log/log.h"
#include "offload/fsm.h"
#include "offload/offload.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum hipower_state {
  HIPOWER_STATE_RESET = 0,
  HIPOWER_STATE_SHUTDOWN = 1,
  HIPOWER_STATE_OFFLOAD_ERROR = 2,
  HIPOWER_STATE_INITIALIZE = 3,
  HIPOWER_STATE_OFFLOAD_DISABLED = 4,
  HIPOWER_STATE_DEOFFLOADED = 5,
  HIPOWER_STATE_OFFLOADED = 6,
  HIPOWER_STATE_OFFLOAD_START = 7,
  HIPOWER_STATE_OFFLOAD_FINALIZE = 8,
  HIPOWER_STATE_OFFLOAD_READY = 9,
  HIPOWER_STATE_OFFLOAD_FINALIZE_READY = 10,
  HIPOWER_STATE_DEOFFLOAD_PREPARE = 11,
  HIPOWER_STATE_DEOFFLOAD_FINALIZE = 12,
  HIPOWER_STATE_DEOFFLOAD_READY = 13,
  HIPOWER_STATE_COUNT = 14,
} hipower_state;

typedef enum hipower_input {
  HIPOWER_INPUT_SHUTDOWN = 0,
  HIPOWER_INPUT_OFFLOAD_ERROR = 1,
  HIPOWER_INPUT_OFFLOAD_TIMEOUT = 2,
  HIPOWER_INPUT_INITIALIZE = 3,
  HIPOWER_INPUT_RENDER_SESSION_FAIL = 4,
  HIPOWER_INPUT_RENDER_SESSION_CREATED = 5,
  HIPOWER_INPUT_RENDER_SESSION_CLOSED = 6,
  HIPOWER_INPUT_CAPABILITIES_CHANGED = 7,
  HIPOWER_INPUT_OFFLOAD_START = 8,
  HIPOWER_INPUT_OFFLOAD_FINALIZE = 9,
  HIPOWER_INPUT_DEOFFLOAD_FINALIZE = 10,
  HIPOWER_INPUT_COMPLETE_REQUEST = 11,
  HIPOWER_INPUT_LOPOWER_READY = 12,
  HIPOWER_INPUT_HIPOWER_READY = 13,
  HIPOWER_INPUT_OFFLOADED = 14,
  HIPOWER_INPUT_DEOFFLOADED = 15,
  HIPOWER_INPUT_COUNT = 16,
} hipower_input;

// Host offload events 0-9 (the number the host passes to the event callback).
enum {
  OFFLOAD_EVENT_RENDER_SESSION_FAIL = 0,
  OFFLOAD_EVENT_RENDER_SESSION_SUCCESS = 1,
  OFFLOAD_EVENT_RENDER_SESSION_CLOSED = 2,
  OFFLOAD_EVENT_CAPABILITIES_CHANGED = 3,
  OFFLOAD_EVENT_DEOFFLOADED = 4,
  OFFLOAD_EVENT_OFFLOADED = 5,
  OFFLOAD_EVENT_OFFLOAD_START = 6,
  OFFLOAD_EVENT_OFFLOAD_FINALIZE = 7,
  OFFLOAD_EVENT_DEOFFLOAD_FINALIZE = 8,
  OFFLOAD_EVENT_OFFLOAD_ERROR = 9,
  OFFLOAD_EVENT_COUNT = 10,
};

// Offload timer periods (ms).
enum {
  kOffloadDefaultTimeoutMs = 5000,
  kOffloadInitializeTimeoutMs = 60000,
  kOffloadTransferTimeoutMs = 15000,
  kOffloadDeoffloadPrepareTimeoutMs = 60000,
  kHipowerHistoryLength = 100,
};

// Abort reasons given to the host.
enum {
  kAbortOffloadPush = 1,
  kAbortOffloadError = 2,
  kAbortOffloadTimeout = 3,
  kAbortDeoffloadPush = 4,
  kAbortDeoffloadError = 5,
  kAbortDeoffloadTimeout = 6,
};

// The table and names.
const fsm_entry* hipower_transition_table(void);
const char* hipower_state_to_string(int state);
const char* hipower_input_to_string(int input);
int hipower_event_to_input(int event);

// The machine of an offload context.
int hipower_setup_offload(offload_context* offload, fsm_state_change_func state_change);
int hipower_destroy_offload(offload_context* offload);
int hipower_get_state(offload_context* offload);
int hipower_set_state(offload_context* offload, int state);
int hipower_is_offloaded(offload_context* offload);
int hipower_is_deoffloaded(offload_context* offload);
int hipower_is_offload_error(offload_context* offload);
int hipower_is_update_allowed(offload_context* offload);
int hipower_is_able_to_render(offload_context* offload);
int hipower_print_history(offload_context* offload, const printwriter* writer);

// The wrapper (a missing context is a report, 22). An engine in the
// low-power role runs the low-power machine (lopower_fsm.h) behind it.
int offload_fsm_is_lopower(offload_context* offload);
// The role's number of the inputs both machines have.
int offload_fsm_input_initialize(offload_context* offload);
int offload_fsm_input_offload_error(offload_context* offload);
int offload_fsm_create(offload_context* offload, fsm_state_change_func state_change);
int offload_fsm_delete(offload_context* offload);
int offload_fsm_transition(offload_context* offload, int input);
int offload_fsm_get_state(offload_context* offload);
int offload_fsm_set_state(offload_context* offload, int state);
int offload_fsm_is_offloaded(offload_context* offload);
int offload_fsm_is_deoffloaded(offload_context* offload);
int offload_fsm_is_offload_error(offload_context* offload);
int offload_fsm_is_update_allowed(offload_context* offload);
int offload_fsm_is_able_to_render(offload_context* offload);
int offload_fsm_can_handle_signals(offload_context* offload);
int offload_fsm_can_receive_assets(offload_context* offload);
int offload_fsm_print_history(offload_context* offload, const printwriter* writer);
const char* offload_fsm_input_to_string(int input);
const char* offload_fsm_state_to_string(int state);

// The offload timer.
int offload_utils_set_timeout(offload_context* offload, int ms);
int offload_utils_cancel_timeout(offload_context* offload);
int offload_utils_is_timer_set(offload_context* offload);
int offload_utils_timeout_callback(offload_context* offload);
const char* offload_utils_get_event_name(int event);

// Host-facing callbacks registered by the initialiser.
int offload_event_callback(gluecontext* ctx, int event);
int offload_get_state_callback(gluecontext* ctx);
int offload_render_status_callback(gluecontext* ctx, int* out_able);
int offload_timeout_callback(gluecontext* ctx);
void offload_state_change_callback(void* user, int state);

#ifdef __cplusplus
}
#endif
