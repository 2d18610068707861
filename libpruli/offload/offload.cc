// The offload context: creation, deletion, session numbers, the stub table
// and the facade the rest of the engine calls.
#include "offload/offload.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"

extern "C" void offload_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
constexpr int kContextMemory = 6;

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

// A stub logs its name and breaks; it is never reached once creation
// succeeded.
#define STUB(name)                                                   \
  int name##_stub(offload_context*) {                                \
    OFFLOAD_LOG(kError, "Invalid function call: %s", #name "_stub"); \
    glueDebugbreak();                                                \
    return 0;                                                        \
  }
STUB(get_version)
STUB(get_checksum)
STUB(handle_event)
STUB(handle_signal)
STUB(attribute_update)
STUB(is_ready_to_render)
STUB(is_time_synched)
STUB(is_ready_for_signal)
STUB(is_view_ready)
STUB(is_task_offloaded)
STUB(is_update_allowed)
STUB(ping_test)
STUB(burst_test)
STUB(time_test)
STUB(mcu_crash_test)
STUB(lopower_task_cache_reset)
STUB(finish_lopower_animation)
STUB(set_view_rendered)
STUB(set_time_synced)
STUB(purge_message_queue)
STUB(send_cache_reset)
STUB(send_asset_from_cache)
STUB(send_asset_discard)
STUB(send_trove_value)
STUB(send_shell_command)
STUB(dump_state_history)
STUB(set_debug_flags)
STUB(get_debug_flags)
STUB(list_debug_flags)
STUB(offload_debug_flags)
#undef STUB

using StubFunc = int (*)(offload_context*);
constexpr StubFunc kStubs[OFFLOAD_OP_COUNT] = {
    get_version_stub,
    get_checksum_stub,
    handle_event_stub,
    handle_signal_stub,
    attribute_update_stub,
    is_ready_to_render_stub,
    is_time_synched_stub,
    is_ready_for_signal_stub,
    is_view_ready_stub,
    is_task_offloaded_stub,
    is_update_allowed_stub,
    ping_test_stub,
    burst_test_stub,
    time_test_stub,
    mcu_crash_test_stub,
    lopower_task_cache_reset_stub,
    finish_lopower_animation_stub,
    set_view_rendered_stub,
    set_time_synced_stub,
    purge_message_queue_stub,
    send_cache_reset_stub,
    send_asset_from_cache_stub,
    send_asset_discard_stub,
    send_trove_value_stub,
    send_shell_command_stub,
    dump_state_history_stub,
    set_debug_flags_stub,
    get_debug_flags_stub,
    list_debug_flags_stub,
    offload_debug_flags_stub,
};

// The slot of the engine's table as its operation type; null without a
// table.
template <typename Op>
Op Slot(gluecontext* ctx, offload_operation slot, offload_context** out) {
  const offload_interface* interface = offload_get_interface(ctx);
  if (interface == nullptr) return nullptr;
  *out = interface->context;
  return reinterpret_cast<Op>(interface->operations[slot]);
}

template <typename Op, typename... Args>
int Call(gluecontext* ctx, offload_operation slot, Args... args) {
  offload_context* offload = nullptr;
  Op op = Slot<Op>(ctx, slot, &offload);
  return op != nullptr ? op(offload, args...) : 0;
}

}  // namespace

extern "C" {

void offload_install_stubs(offload_interface* interface) {
  for (int i = 0; i < OFFLOAD_OP_COUNT; ++i)
    interface->operations[i] = reinterpret_cast<void*>(kStubs[i]);
}

const offload_interface* offload_get_interface(gluecontext* ctx) {
  if (ctx == nullptr) return nullptr;
  auto* offload = static_cast<offload_context*>(glueGetOffload(ctx));
  return offload != nullptr ? &offload->interface : nullptr;
}

offload_context* offload_get_context(gluecontext* ctx) {
  const offload_interface* interface = offload_get_interface(ctx);
  if (interface == nullptr || interface->context == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return interface->context;
}

int offload_create(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (glueGetOffload(ctx) != nullptr) {
    OFFLOAD_LOG(kInfo, "Using existing offload context!");
    return 0;
  }
  auto* offload =
      static_cast<offload_context*>(glueAllocMemory(ctx, kContextMemory, sizeof(offload_context)));
  if (offload == nullptr) return PRULI_REPORT(kPruliNoMemory);
  pruli_memset(offload, 0, sizeof(offload_context));
  offload->owner = ctx;
  offload->interface.context = offload;
  offload->offload_version = TIVRO_OFFLOAD_VERSION;
  offload->header_version = TIVRO_OFFLOAD_VERSION;
  offload_install_stubs(&offload->interface);
  glueSetOffload(ctx, offload);
  int result = offload_initialize(offload);
  if (result != 0) {
    if (offload->machine != nullptr) hipower_destroy_offload(offload);
    offload_register_callbacks(ctx, 0);
    glueSetOffloadGetStateCallback(ctx, nullptr);
    glueSetOffload(ctx, nullptr);
    glueFreeMemory(ctx, offload);
    return PRULI_REPORT(result);
  }
  OFFLOAD_LOG(kInfo, "Offload context created");
  return 0;
}

int offload_initialize(offload_context* offload) {
  if (offload == nullptr || offload->owner == nullptr) return PRULI_REPORT(kPruliInvalid);
  gluecontext* ctx = offload->owner;
  offload_install_v3_operations(&offload->interface);
  uint32_t session = offload_increment_session_number(offload);
  OFFLOAD_LOG(kInfo, "Session number for messaging: %u", static_cast<unsigned>(session));
  offload_register_callbacks(ctx, 1);
  offload->debug_flags = 0;
  if (offload->machine == nullptr) {
    int result = offload_fsm_create(offload, offload_state_change_callback);
    if (result != 0) return PRULI_REPORT(result);
    result = offload_fsm_transition(offload, offload_fsm_input_initialize(offload));
    if (result != 0) return PRULI_REPORT(result);
  }
  return 0;
}

int offload_shutdown(offload_context* offload) {
  if (offload == nullptr) return PRULI_REPORT(kPruliInvalid);
  offload_register_callbacks(offload->owner, 0);
  if (offload->machine != nullptr) {
    offload_fsm_transition(offload, HIPOWER_INPUT_SHUTDOWN);
    offload_fsm_delete(offload);
  }
  return 0;
}

int offload_delete(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* offload = static_cast<offload_context*>(glueGetOffload(ctx));
  if (offload == nullptr) {
    OFFLOAD_LOG(kError, "Offload context already deleted!");
    return 0;
  }
  offload_shutdown(offload);
  // A pipe test still running ends with the engine.
  release_pipe_test_buffers(ctx);
  glueSetOffload(ctx, nullptr);
  glueFreeMemory(ctx, offload);
  OFFLOAD_LOG(kInfo, "Offload context deleted");
  return 0;
}

uint32_t offload_get_session_number(offload_context* offload) {
  return offload != nullptr ? offload->session_number : 0;
}

int offload_set_session_number(offload_context* offload, uint32_t number) {
  if (offload == nullptr) return PRULI_REPORT(kPruliInvalid);
  offload->session_number = number;
  return 0;
}

uint32_t offload_increment_session_number(offload_context* offload) {
  if (offload == nullptr) return 0;
  uint32_t n = offload->session_number;
  offload->session_number = n == 0 || n == 0xFFFFFFFFu ? 1 : n + 1;
  return offload->session_number;
}

uint32_t offload_get_offload_version(void* view_context) {
  (void)view_context;
  return TIVRO_OFFLOAD_VERSION;
}

int offload_utils_reset_lopower(offload_context* offload) {
  if (offload == nullptr) return PRULI_REPORT(kPruliInvalid);
  uint32_t session = offload_increment_session_number(offload);
  OFFLOAD_LOG(kInfo, "Increased session number to %u, resetting lopower",
              static_cast<unsigned>(session));
  uint8_t header[kTivroHeaderBufferSize] = {};
  int length = build_tivro_message_header(offload->owner, header, sizeof(header), TIVRO_RESET, 0);
  if (length < 0) return kPruliInvalid;
  return send_tivro_header_and_data(offload->owner, header, length, nullptr, 0, 0, TIVRO_RESET);
}

// The facade.
int offload_get_version(gluecontext* ctx) {
  return Call<offload_get_version_op>(ctx, OFFLOAD_OP_GET_VERSION);
}
int offload_get_checksum(gluecontext* ctx) {
  return Call<offload_get_checksum_op>(ctx, OFFLOAD_OP_GET_CHECKSUM);
}
int offload_handle_event(gluecontext* ctx, int event) {
  return Call<offload_handle_event_op>(ctx, OFFLOAD_OP_HANDLE_EVENT, event);
}
int offload_handle_signal(gluecontext* ctx, int signal) {
  return Call<offload_handle_signal_op>(ctx, OFFLOAD_OP_HANDLE_SIGNAL, signal);
}
int offload_attribute_update(gluecontext* ctx, void* view, uint32_t element, uint32_t attribute,
                             const char* value) {
  return Call<offload_attribute_update_op>(ctx, OFFLOAD_OP_ATTRIBUTE_UPDATE, view, element,
                                           attribute, value);
}
int offload_is_ready_to_render(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_READY_TO_RENDER);
}
int offload_is_time_synched(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_TIME_SYNCHED);
}
int offload_is_ready_for_signal(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_READY_FOR_SIGNAL);
}
int offload_is_view_ready(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_VIEW_READY);
}
int offload_is_task_offloaded(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_TASK_OFFLOADED);
}
int offload_is_update_allowed(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_IS_UPDATE_ALLOWED);
}
int offload_ping_test(gluecontext* ctx, int size, int count, int reverse, int random, int size2) {
  return Call<offload_ping_test_op>(ctx, OFFLOAD_OP_PING_TEST, size, count, reverse, random, size2);
}
int offload_burst_test(gluecontext* ctx, int size, int count, int loops, int reverse, int random,
                       int size2) {
  return Call<offload_burst_test_op>(ctx, OFFLOAD_OP_BURST_TEST, size, count, loops, reverse,
                                     random, size2);
}
int offload_time_test(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_TIME_TEST);
}
int offload_mcu_crash_test(gluecontext* ctx, int crash) {
  return Call<offload_crash_test_op>(ctx, OFFLOAD_OP_MCU_CRASH_TEST, crash);
}
int offload_lopower_task_cache_reset(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_LOPOWER_TASK_CACHE_RESET);
}
int offload_finish_lopower_animation(gluecontext* ctx, int64_t time, void* view) {
  return Call<offload_finish_animation_op>(ctx, OFFLOAD_OP_FINISH_LOPOWER_ANIMATION, time, view);
}
int offload_set_view_rendered(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_SET_VIEW_RENDERED);
}
int offload_set_time_synced(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_SET_TIME_SYNCED);
}
int offload_purge_message_queue(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_PURGE_MESSAGE_QUEUE);
}
int offload_send_cache_reset(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_SEND_CACHE_RESET);
}
int offload_send_asset_from_cache(gluecontext* ctx, const char* path, int length, void* cache_file,
                                  int timed) {
  return Call<offload_send_asset_from_cache_op>(ctx, OFFLOAD_OP_SEND_ASSET_FROM_CACHE, path, length,
                                                cache_file, timed);
}
int offload_send_asset_discard(gluecontext* ctx, const char* path, int length) {
  return Call<offload_send_bytes_op>(ctx, OFFLOAD_OP_SEND_ASSET_DISCARD, path, length);
}
int offload_send_trove_value(gluecontext* ctx, const char* name, const void* value) {
  return Call<offload_send_trove_value_op>(ctx, OFFLOAD_OP_SEND_TROVE_VALUE, name, value);
}
int offload_send_shell_command(gluecontext* ctx, const char* text, int length) {
  return Call<offload_send_bytes_op>(ctx, OFFLOAD_OP_SEND_SHELL_COMMAND, text, length);
}
int offload_dump_state_history(gluecontext* ctx, const printwriter* writer) {
  return Call<offload_print_op>(ctx, OFFLOAD_OP_DUMP_STATE_HISTORY, writer);
}
int offload_set_debug_flags(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_SET_DEBUG_FLAGS);
}
int offload_get_debug_flags(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_GET_DEBUG_FLAGS);
}
int offload_list_debug_flags(gluecontext* ctx) {
  return Call<offload_query_op>(ctx, OFFLOAD_OP_LIST_DEBUG_FLAGS);
}
int offload_debug_flags(gluecontext* ctx, const printwriter* writer, int argc,
                        const char* const* argv) {
  return Call<offload_debug_flags_op>(ctx, OFFLOAD_OP_OFFLOAD_DEBUG_FLAGS, writer, argc, argv);
}

}  // extern "C"
