// The wrapper over the offload state machine, the offload timer and the
// host-facing callbacks.
#include "offload/offload_fsm.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/offload.h"
#include "offload/offload_host.h"

extern "C" void offload_fsm_function(void) {}
extern "C" void offload_utils_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

bool Check(offload_context* offload) {
  if (offload == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

int offload_fsm_create(offload_context* offload, fsm_state_change_func state_change) {
  if (!Check(offload)) return kPruliInvalid;
  return hipower_setup_offload(offload, state_change);
}

int offload_fsm_delete(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  return hipower_destroy_offload(offload);
}

int offload_fsm_transition(offload_context* offload, int input) {
  if (!Check(offload)) return kPruliInvalid;
  int result = fsm_transition_loop(offload->machine, input);
  if (result != 0) {
    OFFLOAD_LOG(kError, "Transition failed for input %s, current state %s",
                hipower_input_to_string(input),
                hipower_state_to_string(hipower_get_state(offload)));
    return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int offload_fsm_get_state(offload_context* offload) {
  return Check(offload) ? hipower_get_state(offload) : -1;
}
int offload_fsm_set_state(offload_context* offload, int state) {
  return Check(offload) ? hipower_set_state(offload, state) : kPruliInvalid;
}
int offload_fsm_is_offloaded(offload_context* offload) {
  return Check(offload) ? hipower_is_offloaded(offload) : 0;
}
int offload_fsm_is_deoffloaded(offload_context* offload) {
  return Check(offload) ? hipower_is_deoffloaded(offload) : 0;
}
int offload_fsm_is_offload_error(offload_context* offload) {
  return Check(offload) ? hipower_is_offload_error(offload) : 0;
}
int offload_fsm_is_update_allowed(offload_context* offload) {
  return Check(offload) ? hipower_is_update_allowed(offload) : 0;
}
int offload_fsm_is_able_to_render(offload_context* offload) {
  return Check(offload) ? hipower_is_able_to_render(offload) : 0;
}
int offload_fsm_can_handle_signals(offload_context* offload) { return Check(offload) ? 1 : 0; }
// The high-power machine never takes assets from the peer; the low-power
// role, whose own machine is not here yet, takes them in every state.
int offload_fsm_can_receive_assets(offload_context* offload) {
  if (!Check(offload) || offload->owner == nullptr) return 0;
  return glueIsEnabled(offload->owner, kGlueFeatureLowPowerRole) ? 1 : 0;
}
int offload_fsm_print_history(offload_context* offload, const printwriter* writer) {
  return Check(offload) ? hipower_print_history(offload, writer) : kPruliInvalid;
}
const char* offload_fsm_input_to_string(int input) { return hipower_input_to_string(input); }
const char* offload_fsm_state_to_string(int state) { return hipower_state_to_string(state); }

int offload_utils_set_timeout(offload_context* offload, int ms) {
  if (!Check(offload)) return kPruliInvalid;
  offload->timer_armed = 0;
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
  offload->timer_armed = 0;
  int rc = glueOffloadResetTimeout(offload->owner);
  if (rc != 0) OFFLOAD_LOG(kError, "Failed to reset offload timeout (rc: %d)", rc);
  return rc;
}

int offload_utils_is_timer_set(offload_context* offload) {
  return offload != nullptr && offload->timer_armed != 0;
}

int offload_utils_timeout_callback(offload_context* offload) {
  if (!Check(offload)) return kPruliInvalid;
  OFFLOAD_LOG(kError, "Offload timer expired!");
  offload->timer_armed = 0;
  return offload_fsm_transition(offload, HIPOWER_INPUT_OFFLOAD_TIMEOUT);
}

int offload_event_callback(gluecontext* ctx, int event) {
  offload_context* offload = offload_get_context(ctx);
  if (offload == nullptr) return kPruliInvalid;
  int input = hipower_event_to_input(event);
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
  auto* ctx = static_cast<gluecontext*>(user);
  int pending = 0;
  int rc = glueOffloadIsExceptionPending(ctx, &pending);
  if (rc != 0 || pending != 0) {
    OFFLOAD_LOG(kError,
                "Ignoring offload state change callback, exception pending (rc=%d, pending=%d)", rc,
                pending);
    return;
  }
  glueOffloadNotifyStateChange(ctx, state);
}

}  // extern "C"
