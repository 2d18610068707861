#pragma once

// The skin-temperature sample: both chips' temperatures (bottom against the
// skin, top towards the case) at one time.

#include <array>
#include <cstdint>

namespace vek::sensors::skintemp {

inline constexpr float kAbsentChipCelsius = -100.0f;

struct HeatFluxSample {
  uint64_t timestamp = 0;
  std::array<float, 2> temperature = {kAbsentChipCelsius, kAbsentChipCelsius};
  uint8_t accuracy = 4;
};

}  // namespace vek::sensors::skintemp
