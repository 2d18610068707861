#pragma once

// Signal functions of the off-body algorithm over short float sequences
// (at most kMaxSignal values): mirror padding, trailing moving average,
// centred DC removal and the count of sign changes and extrema of a PPG
// window. Fixed storage, no allocation; a function that cannot run returns
// false or an empty optional.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_span/span.h"

namespace vek::sensors::obd::algos::v2 {

inline constexpr size_t kMaxSignal = 128;
using Signal = std::array<float, kMaxSignal>;

int Sign(float x);
std::optional<float> Mean(pw::span<const float> x);
std::optional<float> FindRange(pw::span<const float> x);
// out[i] = x[i+1] - x[i]; returns the output length.
size_t Diff(pw::span<const float> x, float* out);
// Writes the indices of the non-zero elements; returns their count.
size_t FindWhereNonzero(pw::span<const float> x, size_t* indices);
// x[front-1] .. x[0], x, x[n-1] .. x[n-back]; false when x is shorter than
// front or back, or the result does not fit.
bool GeneratePaddedArray(pw::span<const float> x, size_t front, size_t back, float* out,
                         size_t& out_size);
// Trailing moving average of w (output length = input length).
bool Smooth(pw::span<const float> x, size_t w, float* out);
// x minus the mean of the odd window (w + 1) | 1 centred on each sample.
bool RemoveDc(pw::span<const float> x, size_t w, float* out);

struct NChange {
  uint32_t n_extrema;
  uint32_t n_change;
  float max_extrema_gap;
  uint32_t n_zero_crossings;
};
std::optional<NChange> CalculateNChange(pw::span<const float> q);

}  // namespace vek::sensors::obd::algos::v2
