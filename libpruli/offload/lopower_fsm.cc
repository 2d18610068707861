// The low-power offload state machine: table, names, actions and
// predicates.
#include "offload/lopower_fsm.h"

#include "cache/cache.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower_messages.h"
#include "offload/offload_fsm.h"
#include "offload/offload_fsm_actions.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"
#include "svgml/svgml.h"
#include "svgml/svgml_types.h"
#include "view/view_assets.h"
#include "view/view_state.h"

extern "C" void lopower_fsm_function(void) {}
extern "C" void lopower_fsm_actions_function(void) {}

namespace {

using namespace offload_fsm_detail;

constexpr const char* kTag = "TivroFsmLopower";
enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define LP_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), kTag, __VA_ARGS__)

constexpr const char* kStateNames[LOPOWER_STATE_COUNT] = {
    "Reset",           "Shutdown",      "Error",       "NoView",    "ReceivingView",
    "ReceivingAssets", "readyToRender", "SendingView", "UpdateView"};

constexpr const char* kInputNames[LOPOWER_INPUT_COUNT] = {
    "Shutdown",     "RuntimeError", "OffloadError", "DeoffloadError", "Initialize",
    "InitApp",      "ViewReady",    "AssetReady",   "Deoffload",      "LoPowerReady",
    "HiPowerReady", "UpdateStart",  "UpdateReady",  "Reset"};

// Low-power flag bits that a new app clears: memory recovery and cache
// release tried.
constexpr uint32_t kNewAppLopowerFlags = 264;
constexpr uint32_t kViewStateOffloadPending = 0x04000000u;
constexpr uint32_t kViewStateReadPending = 0x1u;
constexpr uint32_t kTraceGroupAssets = 1;
constexpr uint32_t kTraceAssetReady = 0x10000u;
// The remote-file hook's answer: asked for, the data comes later.
constexpr int kRemoteFilePending = 2;
// An asset request for the file's own image format.
constexpr uint32_t kOwnImageFormat = 0x80000000u;

// Every asset the peer was asked for is asked again once needed.
void ResetAssetRequests(gluecontext* ctx) {
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return;
  lock_cache(cache);
  const int count = get_cache_count(cache);
  for (int index = 1; index < count; ++index) {
    cachefile* file = get_cache_file(cache, index);
    if (file != nullptr && get_cache_waiting(file) != 0) set_cache_file_waiting(file, 0);
  }
  unlock_cache(cache);
}

// Whether every resource the views wait for is present: a topmost view, no
// cache file still waiting for its data.
bool LopowerReady(gluecontext* ctx) {
  if (glueGetTopmostSVGML(ctx) == nullptr && glueGetSVGML(ctx) == nullptr) return false;
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return false;
  lock_cache(cache);
  bool ready = true;
  const int count = get_cache_count(cache);
  for (int index = 1; index < count && ready; ++index) {
    cachefile* file = get_cache_file(cache, index);
    if (file != nullptr && get_cache_waiting(file) != 0) ready = false;
  }
  unlock_cache(cache);
  return ready;
}

// The views are complete: they may be drawn, and the peer is told.
int MarkReadyAndTell(gluecontext* ctx, int* next) {
  if (!LopowerReady(ctx)) return 0;
  glueResetLopowerFlags(ctx, kLopowerNotReadyToRender);
  glueSetDirty(ctx);
  int rc = send_lopower_ready(ctx);
  if (rc != 0) {
    LP_LOG(kError, "Sending LOPOWER_READY failed (%d)", rc);
    return rc;
  }
  *next = LOPOWER_INPUT_LOPOWER_READY;
  return 0;
}

// The shared actions of the two machines, in this machine's numbering: the
// follow-ups the high-power machine takes after them (its inputs 3 and 4)
// name states without entries here, so none is emitted.
int action_shutdown(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Shutting down RenderSession and offload capabilities");
  Cancel(offload);
  glueOffloadShutdown(ctx);
  return 0;
}

int action_initialize(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Initializing RenderSession and offload capabilities");
  if (!glueOffloadCheckCapability(ctx)) {
    LP_LOG(kError, "Display offload capability is disabled");
    return 0;
  }
  const uint32_t peer = glueOffloadGetVersion(ctx);
  if (peer != offload->offload_version && peer != TIVRO_PIPE_VERSION) {
    LP_LOG(kError, "Unsupported offload version %u", static_cast<unsigned>(peer));
    return 0;
  }
  offload->header_version = peer == TIVRO_PIPE_VERSION ? TIVRO_PIPE_VERSION : TIVRO_OFFLOAD_VERSION;
  offload_utils_set_timeout(offload, kOffloadInitializeTimeoutMs);
  glueOffloadInitialize(ctx);
  return 0;
}

int action_offload_error(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kError, "Offload error");
  Cancel(offload);
  glueOffloadTransitionAbort(ctx, kAbortOffloadError);
  glueOffloadShutdown(ctx);
  glueOffloadSuppressTimers(ctx, 1);
  return 0;
}

int action_deoffload_error(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kError, "Deoffload error");
  Cancel(offload);
  glueOffloadTransitionAbort(ctx, kAbortDeoffloadError);
  glueOffloadShutdown(ctx);
  glueOffloadSuppressTimers(ctx, 1);
  return 0;
}

int action_runtime_error(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kError, "Runtime error encountered");
  lopower_error_push(ctx, kPruliInvalid);
  return 0;
}

int action_init_app(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Receiving view data from hipower side");
  // The time-out armed at initialisation waits for the peer's app: it has
  // come (the machine has no time-out input, so an expiry would only say
  // that the peer never started an app).
  Cancel(offload);
  ResetAssetRequests(ctx);
  // The new app's files are asked for anew, also those its peer had not.
  forget_cache_failures(static_cast<cachecontext*>(glueGetCacheContext(ctx)));
  glueResetLopowerFlags(ctx, kNewAppLopowerFlags);
  return 0;
}

int action_view_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "View received - checking assets");
  svgml* view = find_topmost_visible_svgml(static_cast<svgml*>(glueGetSVGML(ctx)));
  if (view == nullptr) return PRULI_REPORT(kPruliInvalid);
  view->state_flags &= ~kViewStateOffloadPending;
  update_svgml_state(view);
  view->state_flags &= ~kViewStateReadPending;
  open_svgml_font_and_image_files(view);
  return MarkReadyAndTell(ctx, next);
}

int action_asset_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  if ((glueGetTraceFlags(ctx, kTraceGroupAssets) & kTraceAssetReady) != 0) {
    LP_LOG(kDebug, "Asset or data received - checking ready status");
  }
  return MarkReadyAndTell(ctx, next);
}

int action_ready_to_render(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "View ready to render");
  return 0;
}

int action_hipower_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Sending ready to interactive to hipower side");
  if (offload_utils_send_ready_to_interactive(ctx) != 0) *next = LOPOWER_INPUT_DEOFFLOAD_ERROR;
  return 0;
}

int action_sending_view(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Sending view data to hipower side");
  *next = offload_utils_send_deoffload_data(ctx) == 0 ? LOPOWER_INPUT_HIPOWER_READY
                                                      : LOPOWER_INPUT_DEOFFLOAD_ERROR;
  return 0;
}

int action_update_view(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Receiving view updates from hipower side");
  return 0;
}

int action_view_update_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "View update ready - ready to render");
  send_lopower_ready(ctx);
  return 0;
}

int action_reset(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  LP_LOG(kInfo, "Resetting offload state");
  auto* view = static_cast<svgml*>(glueGetSVGML(ctx));
  while (view != nullptr && view->next != nullptr) view = view->next;
  if (view != nullptr) {
    int rc = reset_svgml(view);
    if (rc != 0) return fatal_error(__FILE__, __LINE__, "reset_svgml failed", nullptr, nullptr, rc);
  }
  offload_lopower_task_cache_reset(ctx);
  return 0;
}

constexpr Row kRows[] = {
    {0, 0, 1, action_shutdown},         {0, 1, 2, action_runtime_error},
    {0, 4, 3, action_initialize},       {2, 0, 1, action_shutdown},
    {2, 5, 4, action_init_app},         {2, 8, 2, action_no_action},
    {3, 0, 1, action_shutdown},         {3, 1, 2, action_runtime_error},
    {3, 5, 4, action_init_app},         {3, 8, 3, action_hipower_ready},
    {3, 13, 3, action_reset},           {4, 0, 1, action_shutdown},
    {4, 1, 2, action_runtime_error},    {4, 2, 2, action_offload_error},
    {4, 5, 4, action_init_app},         {4, 6, 5, action_view_ready},
    {4, 8, 4, action_no_action},        {4, 13, 3, action_reset},
    {5, 0, 1, action_shutdown},         {5, 1, 2, action_runtime_error},
    {5, 2, 2, action_offload_error},    {5, 5, 4, action_init_app},
    {5, 7, 5, action_asset_ready},      {5, 8, 5, action_no_action},
    {5, 9, 6, action_ready_to_render},  {5, 13, 3, action_reset},
    {6, 0, 1, action_shutdown},         {6, 1, 2, action_runtime_error},
    {6, 2, 2, action_offload_error},    {6, 5, 4, action_init_app},
    {6, 7, 6, action_no_action},        {6, 8, 7, action_sending_view},
    {6, 11, 8, action_update_view},     {6, 13, 3, action_reset},
    {7, 0, 1, action_shutdown},         {7, 1, 2, action_runtime_error},
    {7, 3, 2, action_deoffload_error},  {7, 5, 4, action_init_app},
    {7, 10, 6, action_ready_to_render}, {7, 13, 3, action_reset},
    {8, 0, 1, action_shutdown},         {8, 1, 2, action_runtime_error},
    {8, 2, 2, action_offload_error},    {8, 5, 4, action_init_app},
    {8, 7, 8, action_no_action},        {8, 8, 8, action_no_action},
    {8, 9, 6, action_ready_to_render},  {8, 12, 6, action_view_update_ready},
    {8, 13, 3, action_reset},
};

constexpr Table<LOPOWER_STATE_COUNT, LOPOWER_INPUT_COUNT> kTable(kRows);

bool Check(offload_context* offload) {
  if (offload == nullptr || offload->machine == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return true;
}

int PrintEntry(const fsm*, const fsm_history_entry* entry, int position, void* user) {
  printwriter_printf(static_cast<const printwriter*>(user), "  %4d   %12llu %-20s %-20s\n",
                     position, static_cast<unsigned long long>(entry->time),
                     lopower_state_to_string(static_cast<int>(entry->state)),
                     lopower_input_to_string(static_cast<int>(entry->input)));
  return 0;
}

}  // namespace

extern "C" {

const fsm_entry* lopower_transition_table(void) { return kTable.entries; }

const char* lopower_state_to_string(int state) {
  return state >= 0 && state < LOPOWER_STATE_COUNT ? kStateNames[state] : "Invalid";
}

const char* lopower_input_to_string(int input) {
  return input >= 0 && input < LOPOWER_INPUT_COUNT ? kInputNames[input] : "Invalid";
}

int lopower_load_remote_file_callback(gluecontext* ctx, void* cache_file, const char* path,
                                      uint32_t request_flags) {
  auto* file = static_cast<cachefile*>(cache_file);
  if (ctx == nullptr || file == nullptr || path == nullptr || path[0] == '\0') {
    return PRULI_REPORT(kPruliInvalid);
  }
  auto* cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  if (cache == nullptr) return PRULI_REPORT(kPruliInvalid);
  lock_cache(cache);
  const bool waiting = get_cache_waiting(file) != 0;
  if (!waiting) set_cache_file_waiting(file, 1);
  const uint32_t hash = get_cache_hash(file);
  unlock_cache(cache);
  if (waiting) return kRemoteFilePending;
  LP_LOG(kInfo, "Fetch asset file %s (hash 0x%X)", path, static_cast<unsigned>(hash));
  if (lopower_fetch_resource(ctx, path, request_flags != 0 ? request_flags : kOwnImageFormat) !=
      0) {
    lock_cache(cache);
    set_cache_file_waiting(file, 0);
    unlock_cache(cache);
    return PRULI_REPORT(kPruliInvalid);
  }
  return kRemoteFilePending;
}

int lopower_setup_offload(offload_context* offload, fsm_state_change_func state_change) {
  if (offload == nullptr || offload->owner == nullptr) return PRULI_REPORT(kPruliInvalid);
  fsm* machine = fsm_create(offload->owner, kTable.entries, kLopowerHistoryLength,
                            LOPOWER_STATE_COUNT, LOPOWER_INPUT_COUNT, lopower_state_to_string,
                            lopower_input_to_string, state_change);
  if (machine == nullptr) return PRULI_REPORT(kPruliInvalid);
  offload->machine = machine;
  // The files the peer's view names arrive from the peer: the cache asks
  // for each one it misses (the hook stays with the engine; without an
  // offload its requests fail).
  glueSetLoadRemoteFileCallback(offload->owner, lopower_load_remote_file_callback);
  return 0;
}

int lopower_destroy_offload(offload_context* offload) {
  if (offload == nullptr || offload->owner == nullptr) return PRULI_REPORT(kPruliInvalid);
  fsm* machine = Machine(offload);
  if (machine == nullptr) return 0;
  LP_LOG(kInfo, "Destroying lopower offload state machine");
  const int state = CurrentState(offload);
  if (state >= 0 && state != LOPOWER_STATE_SHUTDOWN) {
    LP_LOG(kWarning, "Lopower offload state machine in incorrect state (%s), shutting down",
           lopower_state_to_string(state));
    if (fsm_transition_loop(machine, LOPOWER_INPUT_SHUTDOWN) != 0) {
      LP_LOG(kError, "Failed to shutdown offload state machine");
    }
  }
  if (fsm_delete(machine) != 0) LP_LOG(kError, "Failed to delete offload state machine");
  offload->machine = nullptr;
  return 0;
}

int lopower_get_state(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  const int state = CurrentState(offload);
  return state < 0 ? 0 : state;
}

int lopower_can_handle_signals(offload_context* offload) {
  return Check(offload) && CurrentState(offload) == LOPOWER_STATE_READY_TO_RENDER ? 1 : 0;
}
int lopower_is_able_to_render(offload_context* offload) {
  return Check(offload) && CurrentState(offload) == LOPOWER_STATE_READY_TO_RENDER ? 1 : 0;
}
int lopower_is_offload_error(offload_context* offload) {
  return Check(offload) && CurrentState(offload) == LOPOWER_STATE_ERROR ? 1 : 0;
}
int lopower_can_receive_assets(offload_context* offload) {
  if (!Check(offload)) return 0;
  const int state = CurrentState(offload);
  return state == LOPOWER_STATE_RECEIVING_ASSETS || state == LOPOWER_STATE_READY_TO_RENDER ||
                 state == LOPOWER_STATE_UPDATE_VIEW
             ? 1
             : 0;
}
int lopower_is_offloaded(offload_context* offload) {
  Check(offload);
  return 0;
}
int lopower_is_update_allowed(offload_context* offload) {
  Check(offload);
  return 0;
}

int lopower_print_history(offload_context* offload, const printwriter* writer) {
  if (!Check(offload)) return kPruliInvalid;
  printwriter_puts(writer,
                   "  ====================================================================\n"
                   "  Tivro Offload (v3) FSM Lopower history\n"
                   "  event |      time    |       state        |       input\n");
  fsm_history_iterate_forwards(offload->machine, -1, PrintEntry, const_cast<printwriter*>(writer));
  printwriter_printf(writer, "  Current state: %s\n",
                     lopower_state_to_string(CurrentState(offload)));
  return 0;
}

int lopower_feed(gluecontext* ctx, int input) {
  if (ctx == nullptr || !glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) return 0;
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr || offload->machine == nullptr) return kPruliInvalid;
  return offload_fsm_transition(offload, input);
}

}  // extern "C"
