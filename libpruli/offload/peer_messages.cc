// The handler table of received messages and the handlers of the messages
// that drive the offload state machine.
#include "cache/cache.h"
#include "event/event_shell.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "offload/view_operations.h"

extern "C" void peer_messages_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

int Feed(gluecontext* ctx, int input) {
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  return offload_fsm_transition(offload, input);
}

int lopower_ready_callback(gluecontext* ctx, tivro_message_record*, const uint8_t*, int, uint8_t*,
                           int) {
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  if (hipower_is_force_offload_timeout_set(offload)) {
    OFFLOAD_LOG(kWarning, "LOPOWER_READY ignored (force_offload_timeout)");
    return 0;
  }
  return Feed(ctx, HIPOWER_INPUT_LOPOWER_READY);
}

int ready_to_interactive_mode_callback(gluecontext* ctx, tivro_message_record*, const uint8_t* msh,
                                       int msh_length, uint8_t*, int) {
  if (msh == nullptr || msh_length != 4) return PRULI_REPORT(kPruliInvalid);
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  if (hipower_is_force_deoffload_timeout_set(offload)) {
    OFFLOAD_LOG(kWarning, "READY TO INTERACTIVE MODE ignored (force_deoffload_timeout)");
    return 0;
  }
  return Feed(ctx, HIPOWER_INPUT_HIPOWER_READY);
}

int lopower_error_callback(gluecontext* ctx, tivro_message_record*, const uint8_t* msh,
                           int msh_length, uint8_t*, int) {
  int status = msh != nullptr && msh_length >= 4 ? static_cast<int>(tivro_get32(msh)) : 0;
  OFFLOAD_LOG(kError, "Lopower error received (status %d)", status);
  return Feed(ctx, HIPOWER_INPUT_OFFLOAD_ERROR);
}

// Messages whose handling lives with the peer-message handlers: received,
// logged and dropped until then.
int not_yet_handled(gluecontext*, tivro_message_record* record, const uint8_t*, int msh_length,
                    uint8_t*, int payload_length) {
  OFFLOAD_LOG(
      kInfo,
      "%s received (specific header %d bytes, payload %d bytes); not handled by this engine yet",
      message_to_string_implementation(record->type), msh_length, payload_length);
  return 0;
}

struct HandlerTable {
  tivro_message_handler handlers[kTivroMessageTypeCount];
  constexpr HandlerTable() : handlers() {
    constexpr int kHandled[] = {2,  5,  6,  7,  8,  11, 12, 13, 14, 15, 16, 18, 19, 20, 22, 23,
                                24, 25, 31, 33, 34, 35, 36, 37, 39, 40, 41, 42, 43, 44, 45, 46};
    for (int type : kHandled) handlers[type] = not_yet_handled;
    handlers[TIVRO_PIPE_TEST_MSG] = pipe_test_data_ready_callback;
    handlers[TIVRO_ASSET_REQUEST] = asset_request_callback;
    handlers[TIVRO_ASSET_PUSH] = asset_push_callback;
    handlers[TIVRO_TIMED_ASSET_PUSH] = timed_asset_push_callback;
    handlers[TIVRO_TIMED_ASSET_FINISH] = timed_asset_finish_callback;
    handlers[TIVRO_ASSET_KEEP] = asset_keep_callback;
    handlers[TIVRO_CACHE_HEADER] = cache_header_callback;
    handlers[TIVRO_CACHE_BUFFER] = cache_buffer_callback;
    handlers[TIVRO_LOPOWER_READY] = lopower_ready_callback;
    handlers[TIVRO_COLOR_LIST] = color_list_callback;
    handlers[TIVRO_EVENT_LIST] = event_list_callback;
    handlers[TIVRO_LOCALE_LIST] = locale_list_callback;
    handlers[TIVRO_CACHE_RESET] = cache_reset_callback;
    handlers[TIVRO_SETTINGS_PUSH] = settings_push_callback;
    handlers[TIVRO_INIT_APP] = init_app_callback;
    handlers[TIVRO_TROVE_PUSH] = trove_push_callback;
    handlers[TIVRO_READY_TO_INTERACTIVE_MODE] = ready_to_interactive_mode_callback;
    handlers[TIVRO_FILE_NOT_FOUND] = file_not_found_callback;
    handlers[TIVRO_ASSET_DISCARD] = asset_discard_callback;
    handlers[TIVRO_TIME_SYNC] = time_sync_callback;
    handlers[TIVRO_LOPOWER_ERROR] = lopower_error_callback;
    handlers[TIVRO_REMOTE_SHELL_CMD] = remote_shell_command_callback;
    handlers[TIVRO_UPDATE_FONTS] = update_fonts_callback;
    handlers[TIVRO_DEOFFLOAD_REQUEST] = trace_only_callback;
    handlers[TIVRO_UPDATE_START] = update_start_callback;
    handlers[TIVRO_UPDATE_READY] = update_ready_callback;
    handlers[TIVRO_RESET] = reset_callback;
    handlers[TIVRO_SET_ATTRIBUTE] = set_attribute_callback;
    handlers[TIVRO_ELEMENT_OPERATION] = element_op_callback;
    handlers[TIVRO_VIEW_OPERATION] = view_op_callback;
    handlers[TIVRO_BLOB_SEND] = view_blob_send_callback;
    handlers[TIVRO_VIEW_REQUEST] = view_request_callback;
    handlers[TIVRO_VIEW_DATA] = view_data_push_callback;
    handlers[TIVRO_VIEW_DATA_BUFFER] = view_data_buffer_callback;
    handlers[TIVRO_ATTRIBUTE_PUSH] = attribute_push_callback;
    handlers[TIVRO_TEXT_BLOB] = text_blob_callback;
    handlers[TIVRO_TEXT_BLOB_UPDATE] = text_blob_update_callback;
  }
};

constexpr HandlerTable kHandlers;

}  // namespace

extern "C" tivro_message_handler tivro_message_handler_of(int type) {
  return type >= 0 && type < kTivroMessageTypeCount ? kHandlers.handlers[type] : nullptr;
}
