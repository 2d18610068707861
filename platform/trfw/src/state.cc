#include "state.h"

#include <cstdlib>

namespace trfw::internal {

State& Get() {
  // Never destroyed: modules may still free memory while the process exits.
  static State* state = new State;
  return *state;
}

bool NextAllocationFails() {
  State& s = Get();
  ++s.alloc_calls;
  if (s.fail_skip > 0) {
    --s.fail_skip;
    return false;
  }
  if (s.fail_count == 0) return false;
  if (s.fail_count > 0) --s.fail_count;
  return true;
}

}  // namespace trfw::internal

namespace trfw {

void ResetAll() {
  internal::State& s = internal::Get();
  CloseDataLogFile();
  // Blocks still allocated by modules belong to their owners; only the
  // bookkeeping starts afresh.
  s.logs.clear();
  s.echo_logs = false;
  s.alloc_calls = 0;
  s.fail_skip = 0;
  s.fail_count = 0;
  s.data_log.clear();
  s.fail_data_log_alloc = false;
  s.npx = NpxState{};
  s.npx_fail_create = false;
  s.npx_fail_set.clear();
  s.npx_fail_get.clear();
  s.npx_kpps = 0;
  s.npx_scores.clear();
  s.npx_tensor_count[0] = s.npx_tensor_count[1] = 1;
  s.npx_tensor_bytes[0] = 320;
  s.npx_tensor_bytes[1] = 8;
  s.npx_fail_load = 0;
  s.npx_cost_select = 0;
}

}  // namespace trfw
