// The wrapper over the offload state machine, the offload timer and the
// host-facing callbacks.
#include "offload/offload_fsm.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower_fsm.h"
#include "offload/offload.h"
#include "offload/offload_host.h"

// Routes offload calls to one of two state machines, picked anew on each call from a feature of
// the owning engine, so callers need not know which role they serve. Host events and timer expiry
// are turned into inputs and enter through offload_fsm_transition, which drives offload->machine.
// The callbacks that take a gluecontext look up its offload context first and then use the same
// wrapper. The timer calls share timer_armed, which says whether the last request to the host is
// still running.
extern "C" void offload_fsm_function(void) {}
extern "C" void offload_utils_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

// Reports a null context once and leaves the fallback to the caller: kPruliInvalid for commands, 0
// for yes/no questions, -1 for the state.
bool Check(offload_context* offload) {
  if (offload == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return true;
}

// The low-power role's engine runs the low-power machine.
bool Lopower(offload_context* offload) {
  // A context without an owner counts as high-power; the null test must come first because the
  // owner is handed to glueIsEnabled.
  return offload->owner != nullptr && glueIsEnabled(offload->owner, kGlueFeatureLowPowerRole) != 0;
}

// The two machines number their inputs separately, so a number has to be named by the machine that
// is running.
const char* InputName(offload_context* offload, int input) {
  return Lopower(offload) ? lopower_input_to_string(input) : hipower_input_to_string(input);
}
const char* StateName(offload_context* offload, int state) {
  return Lopower(offload) ? lopower_state_to_string(state) : hipower_state_to_string(state);
}

}  // namespace

extern "C" {

int offload_fsm_is_lopower(offload_context* offload) {
  // Reads as (Check && Lopower) ? 1 : 0, so a null context is reported and then answers like a
  // high-power one.
  return Check(offload) && Lopower(offload) ? 1 : 0;
}
int offload_fsm_input_initialize(offload_context* offload) {
  // The casts bring two different enum types to int, and a null context yields the high-power
  // number.
  return offload_fsm_is_lopower(offload) ? static_cast<int>(LOPOWER_INPUT_INITIALIZE)
                                         : static_cast<int>(HIPOWER_INPUT_INITIALIZE);
}
int offload_fsm_input_offload_error(offload_context* offload) {
  return offload_fsm_is_lopower(offload) ? static_cast<int>(LOPOWER_INPUT_OFFLOAD_ERROR)
                                         : static_cast<int>(HIPOWER_INPUT_OFFLOAD_ERROR);
}

// The role is read here and again on every later call, so the feature must not change before
// offload_fsm_delete; otherwise the other machine's teardown would run on this context.
int offload_fsm_create(offload_context* offload, fsm_state_change_func state_change) {
  if (!Check(offload)) return kPruliInvalid;
  return Lopower(offload) ? lopower_setup_offload(offload, state_change)
                          : hipower_setup_offload(offload, state_change);
}

int offload_fsm_delete(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  return Lopower(offload) ? lopower_destroy_offload(offload) : hipower_destroy_offload(offload);
}

int offload_fsm_transition(offload_context* offload, int input) {
  if (!Check(offload)) return kPruliInvalid;
  // One input can lead to several transitions, because an action may name a follow-up input that
  // the loop then runs.
  int result = fsm_transition_loop(offload->machine, input);
  if (result != 0) {
    // The state is read after the failure, so it is where the machine stopped; the input is the
    // one passed in, even when a follow-up failed.
    OFFLOAD_LOG(kError, "Transition failed for input %s, current state %s",
                InputName(offload, input), StateName(offload, offload_fsm_get_state(offload)));
    // Callers see kPruliInvalid for every failure; the machine's own result code goes no further.
    return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int offload_fsm_get_state(offload_context* offload) {
  // -1 cannot be taken for a state, whereas 0 would mean HIPOWER_STATE_RESET.
  if (!Check(offload)) return -1;
  return Lopower(offload) ? lopower_get_state(offload) : hipower_get_state(offload);
}
int offload_fsm_set_state(offload_context* offload, int state) {
  if (!Check(offload)) return kPruliInvalid;
  return Lopower(offload) ? fsm_set_current_state(offload->machine, state)
                          : hipower_set_state(offload, state);
}
int offload_fsm_is_offloaded(offload_context* offload) {
  if (!Check(offload)) return 0;
  return Lopower(offload) ? lopower_is_offloaded(offload) : hipower_is_offloaded(offload);
}
int offload_fsm_is_deoffloaded(offload_context* offload) {
  return Check(offload) ? hipower_is_deoffloaded(offload) : 0;
}
int offload_fsm_is_offload_error(offload_context* offload) {
  if (!Check(offload)) return 0;
  return Lopower(offload) ? lopower_is_offload_error(offload) : hipower_is_offload_error(offload);
}
int offload_fsm_is_update_allowed(offload_context* offload) {
  if (!Check(offload)) return 0;
  return Lopower(offload) ? lopower_is_update_allowed(offload) : hipower_is_update_allowed(offload);
}
int offload_fsm_is_able_to_render(offload_context* offload) {
  if (!Check(offload)) return 0;
  return Lopower(offload) ? lopower_is_able_to_render(offload) : hipower_is_able_to_render(offload);
}
int offload_fsm_can_handle_signals(offload_context* offload) {
  if (!Check(offload)) return 0;
  // The high-power role answers 1 in every state.
  return Lopower(offload) ? lopower_can_handle_signals(offload) : 1;
}
// The high-power machine never takes assets from the peer.
int offload_fsm_can_receive_assets(offload_context* offload) {
  if (!Check(offload) || !Lopower(offload)) return 0;
  return lopower_can_receive_assets(offload);
}
int offload_fsm_print_history(offload_context* offload, const printwriter* writer) {
  if (!Check(offload)) return kPruliInvalid;
  return Lopower(offload) ? lopower_print_history(offload, writer)
                          : hipower_print_history(offload, writer);
}
// Without a context the role is unknown, so both functions read the number as a high-power one.
// Role-aware logging uses InputName and StateName.
const char* offload_fsm_input_to_string(int input) { return hipower_input_to_string(input); }
const char* offload_fsm_state_to_string(int state) { return hipower_state_to_string(state); }

int offload_utils_set_timeout(offload_context* offload, int ms) {
  if (!Check(offload)) return kPruliInvalid;
  // Cleared before asking the host, so that a failed request leaves the timer marked as not set.
  offload->timer_armed = 0;
  // Zero or a negative period selects the default: 0 becomes 5000 ms, while 15000 is passed on
  // unchanged.
  int rc = glueOffloadSetTimeout(offload->owner, ms > 0 ? ms : kOffloadDefaultTimeoutMs);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to set offload timeout (rc: %d)", rc);
    return rc;
  }
  offload->timer_armed = 1;
  return 0;
}

int offload_utils_cancel_timeout(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  // The flag drops whatever the host answers; a failed reset is logged and returned, but the timer
  // no longer counts as set.
  offload->timer_armed = 0;
  int rc = glueOffloadResetTimeout(offload->owner);
  if (rc != 0) OFFLOAD_LOG(kError, "Failed to reset offload timeout (rc: %d)", rc);
  return rc;
}

// Null means no timer here and is not reported, unlike in the set and cancel calls.
int offload_utils_is_timer_set(offload_context* offload) {
  return offload != nullptr && offload->timer_armed != 0;
}

int offload_utils_timeout_callback(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  OFFLOAD_LOG(kError, "Offload timer expired!");
  // Must come before the transition: an action it runs can arm a new timer, and clearing the flag
  // afterwards would hide that timer.
  offload->timer_armed = 0;
  // The low-power machine has no time-out input: the peer starts over.
  if (Lopower(offload)) return 0;
  return offload_fsm_transition(offload, HIPOWER_INPUT_OFFLOAD_TIMEOUT);
}

int offload_event_callback(gluecontext* ctx, int event) {
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  // The low-power role takes one event: the render session's de-offload.
  int input = Lopower(offload)
                  ? (event == GLUE_OFFLOAD_EVENT_DEOFFLOAD ? LOPOWER_INPUT_DEOFFLOAD : -1)
                  : hipower_event_to_input(event);
  // Catches both roles' misses. Event 10, for example, lies past the last high-power event, 9, and
  // ends here with 22.
  if (input < 0) {
    OFFLOAD_LOG(kError, "Unknown offload event (%d) received", event);
    return PRULI_REPORT(kPruliInvalid);
  }
  if (offload_fsm_transition(offload, input) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

int offload_get_state_callback(gluecontext* ctx) {
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  return offload_fsm_get_state(offload);
}

int offload_render_status_callback(gluecontext* ctx, int* out_able) {
  offload_context* offload = offload_get_context(ctx);
  // On failure *out_able is left untouched, so the caller must look at the return value first.
  if (offload == nullptr || out_able == nullptr) return PRULI_REPORT(kPruliInvalid);
  *out_able = offload_fsm_is_able_to_render(offload) ? 1 : 0;
  return 0;
}

int offload_timeout_callback(gluecontext* ctx) {
  const offload_interface* interface = offload_get_interface(ctx);
  if (interface == nullptr || interface->context == nullptr) {
    OFFLOAD_LOG(kError, "Offload context not available!");
    return PRULI_REPORT(kPruliInvalid);
  }
  return offload_utils_timeout_callback(interface->context);
}

void offload_state_change_callback(void* user, int state) {
  // The cast is unchecked: whoever registers this callback must pass the engine's gluecontext as
  // user.
  auto* ctx = static_cast<gluecontext*>(user);
  int pending = 0;
  int rc = glueOffloadIsExceptionPending(ctx, &pending);
  // A failed query is treated like a pending exception. The notification is dropped, not queued,
  // but the machine keeps its state and offload_get_state_callback can still read it.
  if (rc != 0 || pending != 0) {
    OFFLOAD_LOG(kError,
                "Ignoring offload state change callback, exception pending (rc=%d, pending=%d)", rc,
                pending);
    return;
  }
  glueOffloadNotifyStateChange(ctx, state);
}

}  // extern "C"
