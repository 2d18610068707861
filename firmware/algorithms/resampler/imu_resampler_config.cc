/*
 * Accepts only listed pairs of IMU rates and derives the filter length for each from its
 * interpolation factor and input rate; cut-off and gap factor are the same for all.
 */
#include "morvel/sensors/common/imu_resampler_config.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "morvel/sensors/common/rational_resampler.h"

namespace morvel::sensors {
namespace {

constexpr float kTransitionWidth = 0.1f;
constexpr float kCutoff = 0.9f;
constexpr float kGapFactor = 0.5f;

template <size_t kN>
bool Contains(const uint16_t (&rates)[kN], uint16_t rate) {
  return std::find(std::begin(rates), std::end(rates), rate) != std::end(rates);
}

}  // namespace

int CalculateTapsMultiplier(int input_rate, int output_rate, float width) {
  int l = 0;
  int m = 0;
  if (RationalResampler_GetFactors(input_rate, output_rate, &l, &m) != kRationalResamplerOk ||
      l == 0) {
    return -1;
  }
  // For 240 to 50 Hz, L is 5: floor(0.2 + 48) is 48, made odd as 49, so 245 taps in total, exactly
  // the limits of ImuRationalResampler.
  int n = static_cast<int>(
      std::floor(1.0f / static_cast<float>(l) + 2.0f * width * static_cast<float>(input_rate)));
  n |= 1;
  return std::max(n, 3);
}

bool GetImuResamplerConfig(ImuResamplerType type, uint16_t input_rate, uint16_t output_rate,
                           int* taps_per_phase, float* cutoff, float* gap_factor) {
  if (type != ImuResamplerType::kImu50and60Hz || !Contains(kImu50and60HzInputRates, input_rate) ||
      !Contains(kImu50and60HzOutputRates, output_rate)) {
    // The three outputs stay unwritten here, so read them only after a true result.
    return false;
  }
  *taps_per_phase = CalculateTapsMultiplier(input_rate, output_rate, kTransitionWidth);
  *cutoff = kCutoff;
  *gap_factor = kGapFactor;
  return *taps_per_phase > 0;
}

}  // namespace morvel::sensors
