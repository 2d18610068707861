#pragma once

// The low-power engine's offload state machine: 9 states, 14 inputs. It
// tracks the arrival of the view and its assets from the peer, says when
// the views are complete enough to render, sends the view back when the
// peer takes the display again (de-offload) and accepts live updates while
// rendering. The wrapper of offload_fsm.h picks it for an engine in the
// low-power role.

#include <stdint.h>

#include "glue/glue_types.h"
#include "offload/fsm.h"
#include "offload/offload.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum lopower_state {
  LOPOWER_STATE_RESET = 0,
  LOPOWER_STATE_SHUTDOWN = 1,
  LOPOWER_STATE_ERROR = 2,
  LOPOWER_STATE_NO_VIEW = 3,
  LOPOWER_STATE_RECEIVING_VIEW = 4,
  LOPOWER_STATE_RECEIVING_ASSETS = 5,
  LOPOWER_STATE_READY_TO_RENDER = 6,
  LOPOWER_STATE_SENDING_VIEW = 7,
  LOPOWER_STATE_UPDATE_VIEW = 8,
  LOPOWER_STATE_COUNT = 9,
} lopower_state;

typedef enum lopower_input {
  LOPOWER_INPUT_SHUTDOWN = 0,
  LOPOWER_INPUT_RUNTIME_ERROR = 1,
  LOPOWER_INPUT_OFFLOAD_ERROR = 2,
  LOPOWER_INPUT_DEOFFLOAD_ERROR = 3,
  LOPOWER_INPUT_INITIALIZE = 4,
  LOPOWER_INPUT_INIT_APP = 5,
  LOPOWER_INPUT_VIEW_READY = 6,
  LOPOWER_INPUT_ASSET_READY = 7,
  LOPOWER_INPUT_DEOFFLOAD = 8,
  LOPOWER_INPUT_LOPOWER_READY = 9,
  LOPOWER_INPUT_HIPOWER_READY = 10,
  LOPOWER_INPUT_UPDATE_START = 11,
  LOPOWER_INPUT_UPDATE_READY = 12,
  LOPOWER_INPUT_RESET = 13,
  LOPOWER_INPUT_COUNT = 14,
} lopower_input;

// The render session's de-offload event (the only event of this role).
enum { GLUE_OFFLOAD_EVENT_DEOFFLOAD = 10 };
enum { kLopowerHistoryLength = 100 };

const fsm_entry* lopower_transition_table(void);
const char* lopower_state_to_string(int state);
const char* lopower_input_to_string(int input);

int lopower_setup_offload(offload_context* offload, fsm_state_change_func state_change);
// The engine cache's hook for a file the low-power engine misses: marks the
// cache file waiting and sends ASSET REQUEST for the path (with the loader
// argument as image format, the file's own when 0); 2 (the data comes
// later), also when the file is waiting already; 22 when the request could
// not be sent (the mark is cleared).
int lopower_load_remote_file_callback(gluecontext* ctx, void* cache_file, const char* path,
                                      uint32_t request_flags);
int lopower_destroy_offload(offload_context* offload);
int lopower_get_state(offload_context* offload);
int lopower_can_handle_signals(offload_context* offload);
int lopower_is_able_to_render(offload_context* offload);
int lopower_is_offload_error(offload_context* offload);
int lopower_can_receive_assets(offload_context* offload);
int lopower_is_offloaded(offload_context* offload);
int lopower_is_update_allowed(offload_context* offload);
int lopower_print_history(offload_context* offload, const printwriter* writer);

// Feeds an input to the machine of an engine in the low-power role (the
// message handlers' inputs); nothing (0) for any other engine.
int lopower_feed(gluecontext* ctx, int input);

#ifdef __cplusplus
}
#endif
