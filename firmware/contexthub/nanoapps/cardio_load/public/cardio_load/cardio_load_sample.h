#pragma once

// The cardio-load nanoapp's metric sample and the arithmetic around it: the
// sample's wire form (hsvq_hal.oem.cardio_load.CardioLoadData), its
// accumulation, the user's maximum heart rate from the profile and the delay
// of the next minute update.

#include <cstdint>

#include "pw_bytes/span.h"

namespace chre::cardio_load {

struct CardioLoadSample {
  uint32_t reserved_1 = 0;
  uint32_t reserved_2 = 0;
  float current_load = 0.0f;
  float accumulated_load = 0.0f;
};

// The first sample's first three fields; the accumulated loads summed and
// rounded to two decimals (halves away from zero).
CardioLoadSample operator+(const CardioLoadSample& a, const CardioLoadSample& b);

// Into one static buffer, reused by the next call; empty when encoding fails.
pw::ConstByteSpan EncodeCardioLoadSample(const CardioLoadSample& sample);
// All zero for bytes that do not decode.
CardioLoadSample DecodeCardioLoadSample(pw::ConstByteSpan bytes);

// 206 − 0.64 · age.
float MaxHeartRateForAge(uint32_t age_years);
// The algorithm's sex code of the profile's sex: 0 → 0, 1 → 2, 2 → 1, any
// other → 0.
uint32_t SexCodeOfProfile(int32_t profile_sex);

// The time from host time `host_ns` to one second after the next full minute
// of host time.
uint64_t NextUpdateDelayNs(uint64_t host_ns);

}  // namespace chre::cardio_load
