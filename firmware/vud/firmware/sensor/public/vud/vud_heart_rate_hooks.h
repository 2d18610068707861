#pragma once

// The heart-rate sensor's hooks for values computed outside the framework
// (the context hub's heart-rate nanoapp): the injection of readings and the
// gating callback by which the sensor asks them to run or stop. The
// heart-rate server registers its hooks when it starts; the context hub's
// extensions call these functions, and never the server itself.

#include <cstdint>

#include "pw_function/function.h"

namespace vud {

using VudHeartRateGatingCallback = void (*)(bool run);

struct VudHeartRateHooks {
  // Hands one reading to the sensor (context hub thread).
  void (*inject)(uint64_t time_ns, int32_t heart_rate, int32_t accuracy);
  // Installs the callback of the sensor's gating requests (null: none).
  void (*set_gating_callback)(VudHeartRateGatingCallback callback);
  // Hands `replay` the gating state last asked for, if any.
  void (*replay_gating)(const pw::Function<void(bool run)>& replay);
};

// The server's start-up: `hooks` (static, or null to withdraw them) takes
// effect at once, and receives the gating callback set before it.
void VudRegisterHeartRateHooks(const VudHeartRateHooks* hooks);

// Hands the reading to the registered sensor; false (the reading dropped)
// when no heart-rate sensor has registered.
bool VudInjectHeartRate(uint64_t time_ns, int32_t heart_rate, int32_t accuracy);

// Kept here, so that a callback set before the sensor registers reaches it
// when it does.
void VudSetHeartRateGatingCallback(VudHeartRateGatingCallback callback);

// As the hooks' replay_gating; nothing without a registered sensor.
void VudReplayHeartRateGating(const pw::Function<void(bool run)>& replay);

}  // namespace vud
