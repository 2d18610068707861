#pragma once

// The "wrist_orientation" setting of "/settings": which wrist wears the
// watch and which way its crown points. 0 and 1 are the left wrist, 2 and 3
// the right one; the motion algorithms mirror their axes by it.

#include <cstdint>

namespace vek::sensors {

using WristOrientationSettings = uint8_t;

// Whether `o` is one of the right-wrist orientations (2 or 3).
inline bool IsRightWrist(WristOrientationSettings o) { return o == 2 || o == 3; }

}  // namespace vek::sensors
