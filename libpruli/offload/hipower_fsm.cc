// The high-power offload state machine: table, names, actions, predicates
// and the history print.
#include <time.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower_messages.h"
#include "offload/offload_debug_flags.h"
#include "offload/offload_fsm.h"
#include "offload/offload_fsm_actions.h"
#include "offload/offload_host.h"
#include "offload/offload_message.h"

extern "C" void hipower_fsm_function(void) {}

namespace {

using namespace offload_fsm_detail;

constexpr const char* kTag = "TivroFsmHipower";
enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define HP_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), kTag, __VA_ARGS__)

constexpr const char* kStateNames[HIPOWER_STATE_COUNT] = {"Reset",
                                                          "Shutdown",
                                                          "OffloadError",
                                                          "Initialize",
                                                          "OffloadDisabled",
                                                          "Deoffloaded",
                                                          "Offloaded",
                                                          "OffloadStart",
                                                          "OffloadFinalize",
                                                          "OffloadReady",
                                                          "OffloadFinalizeReady",
                                                          "DeoffloadPrepare",
                                                          "DeoffloadFinalize",
                                                          "DeoffloadReady"};

constexpr const char* kInputNames[HIPOWER_INPUT_COUNT] = {
    "Shutdown",          "OffloadError",         "OffloadTimeout",      "Initialize",
    "RenderSessionFail", "RenderSessionCreated", "RenderSessionClosed", "CapabilitiesChanged",
    "OffloadStart",      "OffloadFinalize",      "DeoffloadFinalize",   "CompleteRequest",
    "LoPowerReady",      "HiPowerReady",         "Offloaded",           "Deoffloaded"};

// Host event -> input.
constexpr int kEventInputs[OFFLOAD_EVENT_COUNT] = {
    HIPOWER_INPUT_RENDER_SESSION_FAIL,   HIPOWER_INPUT_RENDER_SESSION_CREATED,
    HIPOWER_INPUT_RENDER_SESSION_CLOSED, HIPOWER_INPUT_CAPABILITIES_CHANGED,
    HIPOWER_INPUT_DEOFFLOADED,           HIPOWER_INPUT_OFFLOADED,
    HIPOWER_INPUT_OFFLOAD_START,         HIPOWER_INPUT_OFFLOAD_FINALIZE,
    HIPOWER_INPUT_DEOFFLOAD_FINALIZE,    HIPOWER_INPUT_OFFLOAD_ERROR};

constexpr const char* kEventNames[OFFLOAD_EVENT_COUNT] = {
    "RENDER_SESSION_FAIL",   "RENDER_SESSION_SUCCESS",
    "RENDER_SESSION_CLOSED", nullptr,
    "DEOFFLOADED",           "OFFLOADED",
    "OFFLOAD_START",         "OFFLOAD_FINALIZE",
    "DEOFFLOAD_FINALIZE",    nullptr};

// A failed push: recover through OffloadError unless the host has an
// exception pending (then the machine stays where it is).
void PushFailed(gluecontext* ctx, int reason, int* next) {
  int pending = 0;
  int rc = glueOffloadIsExceptionPending(ctx, &pending);
  if (rc != 0 || pending != 0) {
    HP_LOG(kError, "Offload error while exception pending, ignoring recovery (ret=%d, pending=%d)",
           rc, pending);
    return;
  }
  HP_LOG(kError, "Offload error, attempting recovery through error state");
  glueOffloadTransitionAbort(ctx, reason);
  *next = HIPOWER_INPUT_OFFLOAD_ERROR;
}

int action_shutdown(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Shutting down RenderSession and offload capabilities");
  Cancel(offload);
  glueOffloadShutdown(ctx);
  return 0;
}

int action_initialize(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Initializing RenderSession and offload capabilities");
  if (!glueOffloadCheckCapability(ctx)) {
    *next = HIPOWER_INPUT_RENDER_SESSION_FAIL;
    return 0;
  }
  uint32_t peer = glueOffloadGetVersion(ctx);
  if (peer < TIVRO_MIN_PEER_VERSION) {
    HP_LOG(kError, "Unsupported offload version %u", static_cast<unsigned>(peer));
    *next = HIPOWER_INPUT_RENDER_SESSION_FAIL;
    return 0;
  }
  if (peer == TIVRO_PIPE_VERSION) {
    HP_LOG(kWarning,
           "Lopower size is using older but supported offload version (expected %u, received: %u)",
           static_cast<unsigned>(offload->offload_version), static_cast<unsigned>(peer));
    offload->header_version = TIVRO_PIPE_VERSION;
  } else if (peer != offload->offload_version) {
    HP_LOG(kError, "Unexpected error with lopower offload version (expected: %u, received: %u)",
           static_cast<unsigned>(offload->offload_version), static_cast<unsigned>(peer));
    *next = HIPOWER_INPUT_RENDER_SESSION_FAIL;
    return 0;
  } else {
    HP_LOG(
        kInfo,
        "Hipower and lopower sides are using the same offload version (expected: %u, received: %u)",
        static_cast<unsigned>(offload->offload_version), static_cast<unsigned>(peer));
    offload->header_version = TIVRO_OFFLOAD_VERSION;
  }
  Cancel(offload);
  offload_utils_set_timeout(offload, kOffloadInitializeTimeoutMs);
  glueOffloadInitialize(ctx);
  return 0;
}

int action_init_fail(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Failed to initialize RenderSession; offload capabilities disabled");
  Cancel(offload);
  return 0;
}

int action_init_timeout(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "RenderSession request timeout");
  return 0;
}

int action_offload_disabled(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "RenderSession closed or failed");
  Cancel(offload);
  glueOffloadSuppressTimers(ctx, 0);
  if (glueOffloadCheckCapability(ctx)) {
    HP_LOG(kError, "Display offload capability is enabled; attempting to recover");
    *next = HIPOWER_INPUT_INITIALIZE;
  }
  return 0;
}

int action_init_success(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "RenderSession initialized; offload capabilities enabled");
  Cancel(offload);
  return 0;
}

// Abort with the reason, shut the host down, timers back on, re-initialise.
int AbortAndReinitialize(offload_context* offload, int reason, int* next) {
  Cancel(offload);
  glueOffloadTransitionAbort(offload->owner, reason);
  glueOffloadShutdown(offload->owner);
  glueOffloadSuppressTimers(offload->owner, 0);
  *next = HIPOWER_INPUT_INITIALIZE;
  return 0;
}

int action_offload_error(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Error in offload operations");
  return AbortAndReinitialize(offload, kAbortOffloadError, next);
}

int action_deoffloaded(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "De-offloaded; hipower side active");
  Cancel(offload);
  glueOffloadSuppressTimers(ctx, 0);
  return 0;
}

int action_unexpected_deoffload(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Offload error due to unexpected de-offload");
  Cancel(offload);
  glueOffloadShutdown(ctx);
  glueOffloadSuppressTimers(ctx, 0);
  *next = HIPOWER_INPUT_INITIALIZE;
  return 0;
}

int action_deoffload_reset(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Unexpected de-offload, resetting lopower");
  Cancel(offload);
  offload_utils_reset_lopower(offload);
  glueOffloadSuppressTimers(ctx, 0);
  return 0;
}

// The view goes back to the high-power side.
void BackToInteractive(gluecontext* ctx) {
  glueSignalMainThread(ctx, 3);
  glueOffloadSuppressTimers(ctx, 0);
  glueSignalHiPowerReady(ctx, 0);
}

int action_offload_to_deoffload(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Unexpected offload to de-offload transition");
  Cancel(offload);
  BackToInteractive(ctx);
  return 0;
}

int action_offloaded(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Offloaded; lopower side active");
  Cancel(offload);
  glueOffloadSuppressTimers(ctx, 1);
  return 0;
}

int action_offload_start(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Starting offload data transfer");
  Cancel(offload);
  if (offload_utils_send_offload_data(ctx) != 0) {
    PushFailed(ctx, kAbortOffloadPush, next);
    return 0;
  }
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  return 0;
}

int action_offload_finalize(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Starting offload finalize data transfer");
  Cancel(offload);
  if (offload_utils_send_offload_finalize_data(ctx) != 0) {
    PushFailed(ctx, kAbortOffloadPush, next);
    return 0;
  }
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  return 0;
}

int action_offload_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Lopower ready received; offload data sent successfully");
  Cancel(offload);
  glueSignalLoPowerReady(ctx);
  if (hipower_is_force_offload_failure_set(offload)) {
    *next = HIPOWER_INPUT_OFFLOAD_ERROR;
    return 0;
  }
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  *next = HIPOWER_INPUT_COMPLETE_REQUEST;
  return 0;
}

int action_offload_finalize_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Lopower ready received; offload finalized");
  HP_LOG(kInfo, "Transition to offload mode done");
  Cancel(offload);
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  *next = HIPOWER_INPUT_COMPLETE_REQUEST;
  return 0;
}

int action_offload_timeout(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Offload timeout triggered");
  return AbortAndReinitialize(offload, kAbortOffloadTimeout, next);
}

int action_deoffload_prepare(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Lopower ready received; expecting de-offload finalize request");
  Cancel(offload);
  offload_utils_set_timeout(offload, kOffloadDeoffloadPrepareTimeoutMs);
  return 0;
}

int action_deoffload_finalize(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Starting de-offload data transfer");
  Cancel(offload);
  if (offload_utils_send_deoffload_request(ctx) != 0) {
    PushFailed(ctx, kAbortDeoffloadPush, next);
    return 0;
  }
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  return 0;
}

int action_deoffload_ready(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "De-offload data received; completing de-offload");
  HP_LOG(kInfo, "Transition to interactive mode done");
  Cancel(offload);
  BackToInteractive(ctx);
  glueOffloadTransitionComplete(ctx);
  offload_utils_set_timeout(offload, kOffloadTransferTimeoutMs);
  return 0;
}

int action_deoffload_error(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Error in de-offload operations");
  return AbortAndReinitialize(offload, kAbortDeoffloadError, next);
}

int action_deoffload_timeout(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Offload timeout triggered");
  return AbortAndReinitialize(offload, kAbortDeoffloadTimeout, next);
}

// The transition has already moved the machine to Offloaded, where input
// Offloaded has no entry: feeding it would only raise a false fatal report.
// The offloaded action runs here instead, so timers are suppressed as on any
// other way into Offloaded.
int action_deoffload_request_timeout(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Timeout while waiting de-offload finalize request.");
  Cancel(offload);
  return action_offloaded(user, next);
}

int action_render_session_timeout(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kError, "Timeout while waiting for events from RenderSession.");
  Cancel(offload);
  return 0;
}

int action_complete_request(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  HP_LOG(kInfo, "Completing offload transition request.");
  glueOffloadTransitionComplete(ctx);
  return 0;
}

// Every pair not listed has no transition.
constexpr Row kRows[] = {
    {0, 0, 1, action_shutdown},
    {0, 3, 3, action_initialize},
    {2, 0, 1, action_shutdown},
    {2, 3, 3, action_initialize},
    {2, 6, 4, action_offload_disabled},
    {3, 0, 1, action_shutdown},
    {3, 2, 3, action_init_timeout},
    {3, 4, 4, action_init_fail},
    {3, 5, 5, action_init_success},
    {3, 6, 4, action_init_fail},
    {3, 7, 3, action_no_action},
    {4, 0, 1, action_shutdown},
    {4, 3, 3, action_initialize},
    {4, 4, 4, action_no_action},
    {4, 6, 4, action_no_action},
    {4, 7, 3, action_initialize},
    {5, 0, 1, action_shutdown},
    {5, 1, 2, action_offload_error},
    {5, 6, 4, action_offload_disabled},
    {5, 8, 7, action_offload_start},
    {5, 12, 5, action_no_action},
    {5, 13, 5, action_no_action},
    {5, 15, 5, action_no_action},
    {6, 0, 1, action_shutdown},
    {6, 1, 2, action_offload_error},
    {6, 6, 4, action_offload_disabled},
    {6, 8, 7, action_offload_start},
    {6, 10, 12, action_deoffload_finalize},
    {6, 12, 6, action_no_action},
    {6, 13, 11, action_deoffload_prepare},
    {6, 15, 5, action_offload_to_deoffload},
    {7, 0, 1, action_shutdown},
    {7, 1, 2, action_offload_error},
    {7, 2, 2, action_offload_timeout},
    {7, 6, 4, action_offload_disabled},
    {7, 12, 9, action_offload_ready},
    {7, 15, 5, action_deoffload_reset},
    {8, 0, 1, action_shutdown},
    {8, 1, 2, action_offload_error},
    {8, 2, 2, action_offload_timeout},
    {8, 6, 4, action_offload_disabled},
    {8, 12, 10, action_offload_finalize_ready},
    {8, 15, 5, action_deoffload_reset},
    {9, 0, 1, action_shutdown},
    {9, 1, 2, action_offload_error},
    {9, 2, 9, action_render_session_timeout},
    {9, 6, 4, action_offload_disabled},
    {9, 8, 7, action_offload_start},
    {9, 9, 8, action_offload_finalize},
    {9, 11, 9, action_complete_request},
    {9, 15, 5, action_deoffloaded},
    {10, 0, 1, action_shutdown},
    {10, 1, 2, action_offload_error},
    {10, 2, 10, action_render_session_timeout},
    {10, 6, 4, action_offload_disabled},
    {10, 8, 7, action_offload_start},
    {10, 9, 8, action_offload_finalize},
    {10, 11, 10, action_complete_request},
    {10, 14, 6, action_offloaded},
    {10, 15, 5, action_deoffloaded},
    {11, 0, 1, action_shutdown},
    {11, 1, 2, action_deoffload_error},
    {11, 2, 6, action_deoffload_request_timeout},
    {11, 6, 4, action_offload_disabled},
    {11, 10, 13, action_deoffload_ready},
    {11, 14, 6, action_offloaded},
    {11, 15, 2, action_unexpected_deoffload},
    {12, 0, 1, action_shutdown},
    {12, 1, 2, action_deoffload_error},
    {12, 2, 2, action_deoffload_timeout},
    {12, 6, 4, action_offload_disabled},
    {12, 13, 13, action_deoffload_ready},
    {12, 15, 2, action_unexpected_deoffload},
    {13, 0, 1, action_shutdown},
    {13, 1, 2, action_deoffload_error},
    {13, 2, 13, action_render_session_timeout},
    {13, 6, 4, action_offload_disabled},
    {13, 15, 5, action_deoffloaded},
};

constexpr Table<HIPOWER_STATE_COUNT, HIPOWER_INPUT_COUNT> kTable(kRows);

struct HistoryPrint {
  const printwriter* writer;
};

int PrintEntry(const fsm* machine, const fsm_history_entry* entry, int position, void* user) {
  (void)machine;
  auto* print = static_cast<HistoryPrint*>(user);
  time_t seconds = static_cast<time_t>(entry->time / 1000);
  struct tm local;
  localtime_r(&seconds, &local);
  printwriter_printf(print->writer, "  %4d   %4d-%02d-%02d %02d:%02d:%02d.%03d %-20s %-20s\n",
                     position, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(entry->time % 1000),
                     hipower_state_to_string(static_cast<int>(entry->state)),
                     hipower_input_to_string(static_cast<int>(entry->input)));
  return 0;
}

}  // namespace

extern "C" {

const fsm_entry* hipower_transition_table(void) { return kTable.entries; }

const char* hipower_state_to_string(int state) {
  return state >= 0 && state < HIPOWER_STATE_COUNT ? kStateNames[state] : "Invalid";
}

const char* hipower_input_to_string(int input) {
  return input >= 0 && input < HIPOWER_INPUT_COUNT ? kInputNames[input] : "Invalid";
}

int hipower_event_to_input(int event) {
  return event >= 0 && event < OFFLOAD_EVENT_COUNT ? kEventInputs[event] : -1;
}

const char* offload_utils_get_event_name(int event) {
  return event >= 0 && event <= OFFLOAD_EVENT_DEOFFLOAD_FINALIZE ? kEventNames[event] : nullptr;
}

int hipower_setup_offload(offload_context* offload, fsm_state_change_func state_change) {
  if (offload == nullptr || offload->owner == nullptr) return PRULI_REPORT(kPruliInvalid);
  fsm* machine = fsm_create(offload->owner, kTable.entries, kHipowerHistoryLength,
                            HIPOWER_STATE_COUNT, HIPOWER_INPUT_COUNT, hipower_state_to_string,
                            hipower_input_to_string, state_change);
  if (machine == nullptr) return kPruliNoMemory;
  offload->machine = machine;
  return 0;
}

int hipower_destroy_offload(offload_context* offload) {
  fsm* machine = Machine(offload);
  if (machine == nullptr) return 0;
  HP_LOG(kInfo, "Destroying hipower offload state machine");
  if (CurrentState(offload) != HIPOWER_STATE_SHUTDOWN) {
    HP_LOG(kWarning, "Hipower offload state machine in incorrect state (%s), shutting down",
           hipower_state_to_string(CurrentState(offload)));
    if (fsm_transition_loop(machine, HIPOWER_INPUT_SHUTDOWN) != 0) {
      HP_LOG(kError, "Failed to shutdown offload state machine");
    }
  }
  if (fsm_delete(machine) != 0) HP_LOG(kError, "Failed to delete offload state machine");
  offload->machine = nullptr;
  return 0;
}

int hipower_get_state(offload_context* offload) { return CurrentState(offload); }
int hipower_set_state(offload_context* offload, int state) {
  return fsm_set_current_state(Machine(offload), state);
}

int hipower_is_offloaded(offload_context* offload) {
  int state = CurrentState(offload);
  return state == HIPOWER_STATE_OFFLOADED ||
         (state >= HIPOWER_STATE_OFFLOAD_FINALIZE_READY && state <= HIPOWER_STATE_DEOFFLOAD_READY);
}
int hipower_is_deoffloaded(offload_context* offload) { return !hipower_is_offloaded(offload); }
int hipower_is_offload_error(offload_context* offload) {
  return CurrentState(offload) == HIPOWER_STATE_OFFLOAD_ERROR;
}
int hipower_is_update_allowed(offload_context* offload) {
  return CurrentState(offload) == HIPOWER_STATE_OFFLOADED;
}
int hipower_is_able_to_render(offload_context* offload) {
  (void)offload;
  return 1;
}

int hipower_print_history(offload_context* offload, const printwriter* writer) {
  fsm* machine = Machine(offload);
  if (machine == nullptr) return PRULI_REPORT(kPruliInvalid);
  printwriter_puts(writer,
                   "  ====================================================================\n"
                   "  Tivro Offload (v3) FSM Hipower history\n"
                   "  event |      time             |       state        |       input\n");
  HistoryPrint print{writer};
  fsm_history_iterate_forwards(machine, -1, PrintEntry, &print);
  printwriter_printf(writer,
                     "  Current state: %s\n"
                     "  ====================================================================\n",
                     hipower_state_to_string(CurrentState(offload)));
  return 0;
}

}  // extern "C"
