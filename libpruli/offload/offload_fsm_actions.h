#pragma once

// Pieces the high- and low-power offload machines share: the context an action
// runs on, its prologue, the timer cancel, and the transition table built from
// a list of rows.

#include <stddef.h>

#include "log/log.h"
#include "offload/fsm.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"

namespace offload_fsm_detail {

// The action's offload context; a missing one fails the action. No follow-up
// input unless the action names one.
inline offload_context* ActionContext(void* user, int* out_next) {
  if (user == nullptr || out_next == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  *out_next = -1;
  offload_context* offload = offload_get_context(static_cast<gluecontext*>(user));
  if (offload == nullptr) PRULI_REPORT(kPruliInvalid);
  return offload;
}

// Opens an action `int f(void* user, int* next)`: `offload` and its owner `ctx`.
#define OFFLOAD_ACTION_PROLOGUE                                             \
  offload_context* offload = offload_fsm_detail::ActionContext(user, next); \
  if (offload == nullptr) return -1;                                        \
  gluecontext* ctx = offload->owner;                                        \
  (void)ctx

inline void Cancel(offload_context* offload) {
  if (offload_utils_is_timer_set(offload)) offload_utils_cancel_timeout(offload);
}

inline int action_no_action(void* user, int* next) {
  OFFLOAD_ACTION_PROLOGUE;
  return 0;
}

struct Row {
  int state;
  int input;
  int next;
  fsm_action action;
};

// The full state x input table; every pair not among the rows has no
// transition.
template <int kStates, int kInputs>
struct Table {
  fsm_entry entries[kStates * kInputs];
  template <size_t kCount>
  constexpr explicit Table(const Row (&rows)[kCount]) : entries() {
    for (auto& entry : entries) entry = fsm_entry{nullptr, 1, -1};
    for (const Row& row : rows)
      entries[row.state * kInputs + row.input] = {row.action, 0, row.next};
  }
};

inline fsm* Machine(offload_context* offload) {
  return offload != nullptr ? offload->machine : nullptr;
}

// The machine's state, -1 without one.
inline int CurrentState(offload_context* offload) {
  int state = -1;
  if (fsm_get_current_state(Machine(offload), &state) != 0) return -1;
  return state;
}

}  // namespace offload_fsm_detail
