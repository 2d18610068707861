#pragma once

// The skin-temperature sample: both chips' temperatures (bottom against the
// skin, top towards the case) at one time.

#include <array>
#include <cstdint>

namespace vek::sensors::skintemp {

inline constexpr float kAbsentChipCelsius = -100.0f;

// A plain record (the typed client copies it from the sample event):
// value-initialise it.
struct HeatFluxSample {
  uint64_t timestamp;
  std::array<float, 2> temperature;  // bottom, top
  uint8_t accuracy;
};

}  // namespace vek::sensors::skintemp
