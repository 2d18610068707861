/*
 * Filters for sampled signals, working on blocks of floats. Most carry their state from one call
 * to the next, so a signal may be split into blocks of any length as long as the blocks arrive in
 * order; LinearInterpolation and MinMaxNormalization treat each call on its own. ExtractAc and
 * Butterworth4th are built from two SosFilter sections run in series. The span versions check the
 * sizes before touching any state, while the pointer versions take count as given.
 */
#include "tarvix/algorithms/filters.h"

#include <cmath>

#include "pw_assert/check.h"

namespace tarvix::algorithms {
namespace {

// Past 2^24 a float no longer holds every whole number: the running sum
// restarts there.
constexpr float kMaxRunningSum = 16777216.0f;

}  // namespace

// The feedback terms c1 and c2 are added in Filter(), so they are the negated a1 and a2 of the
// usual form with a0 = 1.
void SosFilter::SetCoeffs(float b0, float b1, float b2, float c1, float c2) {
  b0_ = b0;
  b1_ = b1;
  b2_ = b2;
  c1_ = c1;
  c2_ = c2;
  Reset();
}

// Direct form II: one pair of delayed w values serves both the feedback and the output sum. With
// coefficients 0.2, 0.4, 0.2, 0.5, -0.2 and zero state, the input 1, 0 gives w = 1, 0.5 and y =
// 0.2, 0.5. Each input is read before its output is written, so both may be the same array.
void SosFilter::Filter(const float* input, float* output, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float w = input[i] + c1_ * z1_ + c2_ * z2_;
    const float y = b0_ * w + b1_ * z1_ + b2_ * z2_;
    z2_ = z1_;
    z1_ = w;
    output[i] = y;
  }
}

void DcFilter::Filter(const float* input, float* output, size_t count) {
  if (count == 0) return;
  // Taking the first sample as its own predecessor makes the first difference 0, so a large
  // constant offset causes no opening spike.
  if (first_) {
    previous_ = input[0];
    first_ = false;
  }
  for (size_t i = 0; i < count; ++i) {
    const float x = input[i];
    const float y = x - previous_ + state_;
    previous_ = x;
    output[i] = y;
    // Half of each output carries over: from zero state, 10, 18, 18 gives 0, 8, 4.
    state_ = 0.5f * y;
  }
}

pw::Status ExponentialMovingAverage::Filter(std::span<float> input, std::span<float> output) {
  if (input.size() != output.size()) return pw::Status::InvalidArgument();
  for (size_t i = 0; i < input.size(); ++i) {
    const float y = alpha_ * input[i] + state_;
    output[i] = y;
    // Stored already scaled, ready to be added to the next weighted input.
    state_ = one_minus_alpha_ * y;
  }
  return pw::OkStatus();
}

ExtractAc::ExtractAc(const Configuration& config) : max_step_(config.max_step) {
  for (int i = 0; i < 5; ++i) {
    stage1_[i] = config.stage1[i];
    stage2_[i] = config.stage2[i];
  }
  sections_[0].SetCoeffs(stage1_);
  sections_[1].SetCoeffs(stage2_);
}

// Rebuilds the signal from its sample-to-sample steps, each limited to max_step_, which drops the
// starting offset and flattens jumps. Both sections then run in place on output.
pw::Status ExtractAc::Filter(std::span<float> input, std::span<float> output) {
  if (input.size() != output.size()) return pw::Status::InvalidArgument();
  for (size_t i = 0; i < input.size(); ++i) {
    const float x = input[i];
    if (!previous_.has_value()) previous_ = x;
    float d = x - *previous_;
    // Keeps the raw sample, not the limited one, so the cut part of a jump is not made up by later
    // samples.
    previous_ = x;
    if (d > max_step_) d = max_step_;
    if (d < -max_step_) d = -max_step_;
    sum_ += d;
    if (std::fabs(sum_) > kMaxRunningSum) sum_ = 0.0f;
    output[i] = sum_;
  }
  sections_[0].Filter(output.data(), output.data(), output.size());
  sections_[1].Filter(output.data(), output.data(), output.size());
  return pw::OkStatus();
}

void ExtractAc::Reset() {
  sum_ = 0.0f;
  previous_.reset();
  sections_[0].Reset();
  sections_[1].Reset();
}

// Spreads m outputs evenly over n inputs, with both ends kept. For n = 3 and m = 5, output 3 lies
// at p = 1.5, halfway between inputs 1 and 2. When m > n the arrays must not overlap, as early
// outputs would overwrite inputs still to be read.
pw::Status LinearInterpolation::Filter(std::span<float> input, std::span<float> output) {
  const size_t n = input.size();
  const size_t m = output.size();
  if (m < n || n == 0) return pw::Status::InvalidArgument();
  if (m == n) {
    for (size_t i = 0; i < n; ++i) output[i] = input[i];
    return pw::OkStatus();
  }
  for (size_t i = 0; i < m; ++i) {
    const float p = static_cast<float>(n - 1) * static_cast<float>(i) / static_cast<float>(m - 1);
    const size_t k = static_cast<size_t>(std::floor(p));
    if (k + 1 < n) {
      const float f = p - static_cast<float>(k);
      output[i] = input[k] * (1.0f - f) + input[k + 1] * f;
    } else {
      // Reached at the last input, where there is no right neighbour; a single input is repeated
      // throughout.
      output[i] = input[n - 1];
    }
  }
  return pw::OkStatus();
}

MinMaxNormalization::MinMaxNormalization(const Configuration& config) : configuration_(config) {
  PW_CHECK(configuration_.min < configuration_.max);
}

pw::Status MinMaxNormalization::Filter(std::span<float> input, std::span<float> output) {
  if (input.size() != output.size()) return pw::Status::InvalidArgument();
  const float range = configuration_.max - configuration_.min;
  for (size_t i = 0; i < input.size(); ++i) {
    const float v = (input[i] - configuration_.min) / range;
    // Maps min to -1 and max to 1 and clamps outside them: with limits 2 and 4, 3 gives 0 and 5
    // gives 1. A NaN input fails both comparisons and becomes -1.
    output[i] = v > 1.0f ? 1.0f : 2.0f * (v > 0.0f ? v : 0.0f) - 1.0f;
  }
  return pw::OkStatus();
}

}  // namespace tarvix::algorithms

namespace tarvix::research::sensor_algorithms {

void FastExpMovingNorm::Normalize(const float* input, float* output, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float x = input[i];
    if (!initialized_) {
      mean_ = x;
      initialized_ = true;
    }
    // The mean moves before the deviation is taken. With alpha_ 0.5, mean 10 and variance 1, an
    // input of 14 gives mean 12, d = 2, variance 2.5 and output about 1.26.
    mean_ = alpha_ * x + (1.0f - alpha_) * mean_;
    const float d = x - mean_;
    variance_ = alpha_ * d * d + (1.0f - alpha_) * variance_;
    output[i] = variance_ >= 0.0f ? d / (std::sqrt(variance_) + 1e-6f) : d / 1e-6f;
  }
}

void FastExpMovingNorm::Reset() {
  initialized_ = false;
  mean_ = 0.0f;
  variance_ = 1.0f;
}

namespace heart_rate::platform {

void Butterworth4th::SetCoeffs(const float (&coeffs)[10]) {
  sections_[0].SetCoeffs(coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4]);
  sections_[1].SetCoeffs(coeffs[5], coeffs[6], coeffs[7], coeffs[8], coeffs[9]);
}

void Butterworth4th::Reset() {
  sections_[0].Reset();
  sections_[1].Reset();
}

// The second section reads input again, so the first one's result is copied back there. The
// caller's samples are overwritten; keep a copy if they are needed later.
void Butterworth4th::Filter(float* input, float* output, size_t count) {
  for (SosFilter& s : sections_) {
    s.Filter(input, output, count);
    if (input != output) {
      for (size_t i = 0; i < count; ++i) input[i] = output[i];
    }
  }
}

// Same recursion as algorithms::DcFilter with alpha_ in place of 0.5; a value nearer 1 lets a step
// fade more slowly.
void DcFilter::Filter(const float* input, float* output, size_t count) {
  if (count == 0) return;
  if (first_) {
    previous_ = input[0];
    first_ = false;
  }
  for (size_t i = 0; i < count; ++i) {
    const float x = input[i];
    const float y = x - previous_ + state_;
    previous_ = x;
    output[i] = y;
    state_ = alpha_ * y;
  }
}

}  // namespace heart_rate::platform
}  // namespace tarvix::research::sensor_algorithms
