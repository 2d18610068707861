#pragma once

// The resampling filter for a pair of IMU rates.

#include <stdint.h>

namespace morvel::sensors {

enum class ImuResamplerType : uint16_t {
  // Chip rates of the 50/60 Hz families to 50, 100 or 200 Hz.
  kImu50and60Hz = 0,
};

inline constexpr uint16_t kImu50and60HzInputRates[] = {50, 60, 100, 120, 200, 240};
inline constexpr uint16_t kImu50and60HzOutputRates[] = {50, 100, 200};

// Odd taps per phase for a transition width of `width` (a fraction of the
// input rate): floor(1/L + 2·width·in) | 1, at least 3; −1 for bad rates.
int CalculateTapsMultiplier(int input_rate, int output_rate, float width);

// True with the filter for in → out: taps per phase, cut-off (fraction of the
// lower Nyquist frequency) and gap factor (seconds).
bool GetImuResamplerConfig(ImuResamplerType type, uint16_t input_rate, uint16_t output_rate,
                           int* taps_per_phase, float* cutoff, float* gap_factor);

}  // namespace morvel::sensors
