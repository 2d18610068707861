// The version-3 operations of the offload table and the engine callbacks the
// initialiser registers.
#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "offload/lopower_messages.h"
#include "offload/offload.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"
#include "offload/pipe_test.h"
#include "offload/view_operations.h"
#include "text/text.h"

extern "C" void offload_3_0_function(void) {}
extern "C" void lopower_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kSignalInteractive = 10, kSignalAmbient = 11 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

int GetVersion(offload_context*) { return static_cast<int>(TIVRO_OFFLOAD_VERSION); }
int GetChecksum(offload_context*) { return 1; }
int HandleEvent(offload_context*, int) { return 0; }

int HandleSignal(offload_context* offload, int signal) {
  if (signal == kSignalInteractive) glueSetLopowerFlags(offload->owner, kLopowerInteractive);
  if (signal == kSignalAmbient) glueResetLopowerFlags(offload->owner, kLopowerInteractive);
  return 0;
}

int AttributeUpdate(offload_context*, void* view, uint32_t element, uint32_t attribute,
                    const char* value) {
  return handle_direct_attribute_update(static_cast<svgml*>(view), element, attribute, value);
}
int SendAssetFromCache(offload_context* offload, const char* path, int length, void* file,
                       int timed) {
  return send_asset_from_cache(offload->owner, path, length, static_cast<cachefile*>(file), timed);
}
int SendTroveValue(offload_context* offload, const char* name, const void* value) {
  return send_single_trove_value(offload->owner, name,
                                 static_cast<const trove_value_block*>(value));
}

int IsReadyToRender(offload_context* offload) { return offload_fsm_is_able_to_render(offload); }
int IsTimeSynched(offload_context* offload) {
  return glueGetLopowerState(offload->owner, kLopowerTimeNotSynced) == 0 ? 1 : 0;
}
int Yes(offload_context*) { return 1; }
int Zero(offload_context*) { return 0; }
int IsTaskOffloaded(offload_context* offload) { return offload_fsm_is_offloaded(offload); }
int IsUpdateAllowed(offload_context* offload) { return offload_fsm_is_update_allowed(offload); }

int PingTest(offload_context* offload, int size, int count, int reverse, int random, int size2) {
  return pipe_test_ping(offload->owner, size, count, reverse, random, size2);
}
int BurstTest(offload_context* offload, int size, int count, int loops, int reverse, int random,
              int size2) {
  return pipe_test_burst(offload->owner, size, count, loops, reverse, random, size2);
}
int CrashTest(offload_context* offload, int crash) {
  return pipe_test_crash(offload->owner, crash);
}

// Drops everything the peer pushed into the cache (the engine's own slot 0
// stays): font subset files first, then every file that is not open.
int LopowerCacheReset(offload_context* offload) {
  gluecontext* ctx = offload->owner;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  void* collect = glueGetGlyphCollect(ctx);
  if (collect != nullptr) glyph_collect_close_font_subset_files(collect, ctx);
  lock_cache(cache);
  int count = get_cache_count(cache);
  for (int index = 1; index < count; ++index) {
    cachefile* file = get_cache_file(cache, index);
    if (file != nullptr && get_cache_open(file) == 0) reset_cache_file(file, 1);
  }
  unlock_cache(cache);
  OFFLOAD_LOG(kInfo, "Cache context cleared for app: %d", glueGetId(ctx));
  return 0;
}

// The view's low-power transition is finished by the view module once views
// travel to the peer; nothing is pending before that.
int FinishLopowerAnimation(offload_context*, int64_t, void*) { return 0; }

int SetViewRendered(offload_context* offload) {
  return glueSetLopowerFlags(offload->owner, kLopowerViewRendered);
}
int SetTimeSynced(offload_context* offload) {
  return glueResetLopowerFlags(offload->owner, kLopowerTimeNotSynced);
}

int SendCacheReset(offload_context* offload) { return send_cache_reset_to_lopower(offload->owner); }

int SendAssetDiscard(offload_context* offload, const char* path, int length) {
  if (path == nullptr || length < 0) return PRULI_REPORT(kPruliInvalid);
  return send_tivro_message(offload->owner, reinterpret_cast<const uint8_t*>(path), length, 0,
                            TIVRO_ASSET_DISCARD);
}

int SendShellCommand(offload_context* offload, const char* text, int length) {
  return send_shell_command(offload->owner, text, length);
}

int DumpStateHistory(offload_context* offload, const printwriter* writer) {
  return offload_fsm_print_history(offload, writer);
}

int DebugFlags(offload_context* offload, const printwriter* writer, int argc,
               const char* const* argv) {
  return offload_debug_flags_command(offload, writer, argc, argv);
}

template <typename F>
void* Op(F function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

extern "C" {

void offload_install_v3_operations(offload_interface* interface) {
  void** ops = interface->operations;
  ops[OFFLOAD_OP_GET_VERSION] = Op(GetVersion);
  ops[OFFLOAD_OP_GET_CHECKSUM] = Op(GetChecksum);
  ops[OFFLOAD_OP_HANDLE_EVENT] = Op(HandleEvent);
  ops[OFFLOAD_OP_HANDLE_SIGNAL] = Op(HandleSignal);
  ops[OFFLOAD_OP_ATTRIBUTE_UPDATE] = Op(AttributeUpdate);
  ops[OFFLOAD_OP_IS_READY_TO_RENDER] = Op(IsReadyToRender);
  ops[OFFLOAD_OP_IS_TIME_SYNCHED] = Op(IsTimeSynched);
  ops[OFFLOAD_OP_IS_READY_FOR_SIGNAL] = Op(Yes);
  ops[OFFLOAD_OP_IS_VIEW_READY] = Op(Yes);
  ops[OFFLOAD_OP_IS_TASK_OFFLOADED] = Op(IsTaskOffloaded);
  ops[OFFLOAD_OP_IS_UPDATE_ALLOWED] = Op(IsUpdateAllowed);
  ops[OFFLOAD_OP_PING_TEST] = Op(PingTest);
  ops[OFFLOAD_OP_BURST_TEST] = Op(BurstTest);
  ops[OFFLOAD_OP_TIME_TEST] = Op(Zero);
  ops[OFFLOAD_OP_MCU_CRASH_TEST] = Op(CrashTest);
  ops[OFFLOAD_OP_LOPOWER_TASK_CACHE_RESET] = Op(LopowerCacheReset);
  ops[OFFLOAD_OP_FINISH_LOPOWER_ANIMATION] = Op(FinishLopowerAnimation);
  ops[OFFLOAD_OP_SET_VIEW_RENDERED] = Op(SetViewRendered);
  ops[OFFLOAD_OP_SET_TIME_SYNCED] = Op(SetTimeSynced);
  ops[OFFLOAD_OP_PURGE_MESSAGE_QUEUE] = Op(Zero);
  ops[OFFLOAD_OP_SEND_CACHE_RESET] = Op(SendCacheReset);
  ops[OFFLOAD_OP_SEND_ASSET_FROM_CACHE] = Op(SendAssetFromCache);
  ops[OFFLOAD_OP_SEND_ASSET_DISCARD] = Op(SendAssetDiscard);
  ops[OFFLOAD_OP_SEND_TROVE_VALUE] = Op(SendTroveValue);
  ops[OFFLOAD_OP_SEND_SHELL_COMMAND] = Op(SendShellCommand);
  ops[OFFLOAD_OP_DUMP_STATE_HISTORY] = Op(DumpStateHistory);
  ops[OFFLOAD_OP_SET_DEBUG_FLAGS] = Op(set_lopower_debug_flags);
  ops[OFFLOAD_OP_GET_DEBUG_FLAGS] = Op(get_lopower_debug_flags);
  ops[OFFLOAD_OP_LIST_DEBUG_FLAGS] = Op(list_lopower_debug_flags);
  ops[OFFLOAD_OP_OFFLOAD_DEBUG_FLAGS] = Op(DebugFlags);
}

void offload_register_callbacks(gluecontext* ctx, int on) {
  if (on) {
    glueSetOffloadMessageCallback(ctx, offload_message_callback);
    glueSetOffloadGetStateCallback(ctx, offload_get_state_callback);
    glueSetOffloadEventCallback(ctx, offload_event_callback);
    glueSetOffloadRenderStatusCallback(ctx, offload_render_status_callback);
    glueSetOffloadTimeoutCallback(ctx, offload_timeout_callback);
  } else {
    glueSetOffloadMessageCallback(ctx, nullptr);
    glueSetOffloadEventCallback(ctx, nullptr);
    glueSetOffloadRenderStatusCallback(ctx, nullptr);
    glueSetOffloadTimeoutCallback(ctx, nullptr);
  }
}

}  // extern "C"
