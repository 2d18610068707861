#pragma once

// The gestures the one-handed gesture algorithm reports.

#include <cstdint>

namespace zandrel::algorithms::one_handed_gestures {

enum class OneHandedGesturesEvent : uint8_t {
  kNone = 0,
  kDoublePinch = 1,
  kWristTurn = 2,
  // The optional experimental models' gestures; 4 is 3 with the palm up,
  // 6 is reported only with the palm up.
  kExperimental = 3,
  kExperimentalPalmUp = 4,
  kDoublePinchPalmUp = 5,
  kExperimentalPalmUpOnly = 6,
};

}  // namespace zandrel::algorithms::one_handed_gestures
