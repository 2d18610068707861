// The swim stroke detector's angles: the calibration maths' rotation
// matrix and arctangent.

#include "calibration/math/fixed_point.h"
#include "wellness/velmore.h"

namespace {

int16_t to16(int32_t q30) {
  int32_t v = q30 >> 15;
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32767;
  return static_cast<int16_t>(v);
}

// Arcsine of a value saturated to -32767..32767 (32767 = 1), in the
// arctangent's units: atan2(x, sqrt(1 - x^2)).
int16_t arcsin(int16_t x) {
  const int32_t c2 = 32767 * 32767 - int32_t{x} * x;
  uint32_t c = 0;
  for (uint32_t bit = 1u << 15; bit != 0; bit >>= 1) {
    const uint32_t t = c | bit;
    if (t * t <= static_cast<uint32_t>(c2)) c = t;
  }
  return static_cast<int16_t>(fxpt_atan2(x, static_cast<int16_t>(c)));
}

}  // namespace

extern "C" void swim_orientation_angles(const int32_t q[4], int16_t* pitch, uint16_t* heading,
                                        uint16_t* roll) {
  int32_t r[9];
  quaternionToRotation(q, r);
  // The matrix takes world vectors into the device frame. The forearm runs
  // along the device's x axis: its world direction is the first row; the
  // roll is the turn of the device's y-z plane about it (the world's
  // vertical seen from the device's y and z axes).
  *pitch = arcsin(to16(r[2]));
  *heading = fxpt_atan2(to16(r[1]), to16(r[0]));
  *roll = fxpt_atan2(to16(r[5]), to16(r[8]));
}
