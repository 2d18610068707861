// The network runners' parameter setter.
#include <cstring>

#include "voice/nn_library.h"

namespace {

// The setter every kind shares: `bypass` is the kind's field.
template <typename State, typename Field>
int32_t SetBypass(State* st, Field State::*field, uint32_t param_id, const void* value,
                  uint32_t value_size) {
  if (st == nullptr) return 3;
  if (param_id == 1 || param_id == 2) return 0;
  if (param_id != 3) return 2;
  if (value_size != 2) return 4;
  uint16_t v;
  std::memcpy(&v, value, 2);
  st->*field = static_cast<Field>(v);
  return 0;
}

}  // namespace

extern "C" int32_t nn_runner_set(NnRunner* runner, uint32_t param_id, const void* value,
                                 uint32_t value_size, uint32_t kind) {
  if (runner == nullptr || value == nullptr) return 3;
  switch (kind & 0xFFu) {
    case 1:
      return SetBypass(static_cast<NnRunnerState1*>(runner->state), &NnRunnerState1::bypass,
                       param_id, value, value_size);
    case 2:
    case 4:
      return SetBypass(static_cast<NnRunnerState2*>(runner->state), &NnRunnerState2::bypass,
                       param_id, value, value_size);
    default:
      return 0;
  }
}
