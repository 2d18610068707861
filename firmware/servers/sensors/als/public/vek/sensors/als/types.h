#pragma once

// The ambient-light chain's shared records: the chip's raw sample and its
// register encodings (gain code, integration steps), the published sample
// and the post-processing decision handed back to the chip driver.

#include <array>
#include <cstdint>

#include "vek/sensors/als/client_types.h"

namespace vek::sensors::als {

namespace tcs3701 {

// Six channel counts in chip order: clear, red, green, blue, wideband,
// infrared-weighted.
struct AlsColorRawSample {
  std::array<uint16_t, 6> ch{};
  uint16_t c() const { return ch[0]; }
  uint16_t r() const { return ch[1]; }
  uint16_t g() const { return ch[2]; }
  uint16_t b() const { return ch[3]; }
};

// The analogue gain field (AGAIN, bits 0-4) of CFG1.
struct RegValue {
  static constexpr uint8_t kMaxAgain = 12;
  // min(AGAIN, 12) - 1.
  static int ToAgainExponent(uint8_t again);
  // The code of 2^clamp(e, 0, 10).
  static uint8_t FromAgainExponent(int exponent);
};

// A count of 2,780 ns steps (ASTEP, DELAY).
struct WideRegValue {
  static constexpr uint32_t kStepNs = 2'780;
  static constexpr uint32_t kMaxNs = 182'187'300;
  static uint64_t ToAlsNs(uint16_t value) { return (uint64_t{value} + 1) * kStepNs; }
  static uint16_t FromAlsNs(uint64_t ns);
};

// The gain code that brings `count` (measured at `again` with `astep`)
// between 30 % and 80 % of full scale.
uint8_t GetIdealLightGain(uint16_t astep, uint8_t again, uint16_t count);

}  // namespace tcs3701

// The published record: 15 values (see the sensor's description) and the
// accuracy.
struct Sample {
  uint64_t time = 0;
  std::array<float, kAlsValueCount> values{};
  uint8_t accuracy = 0;
  float lux() const { return values[0]; }
};

struct SamplePostProcessAction {
  bool publish = false;
  bool skipped = false;
  bool keep_sampling = false;
};

// The clear, red, green and blue ratios of the current gain.
struct GainRatioSet {
  std::array<float, 4> ratio{1.0f, 1.0f, 1.0f, 1.0f};
};

}  // namespace vek::sensors::als
