#pragma once

// Filters of the research algorithms. Each is a plain object owned by value
// by the algorithm that uses it, on that algorithm's one thread; nothing
// allocates. Span-based filters fail with INVALID_ARGUMENT (writing nothing)
// when their spans differ in size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pw_containers/inline_queue.h"
#include "pw_status/status.h"

namespace tarvix::algorithms {

// The interface the pre-processing chains use.
class FilterInterface {
 public:
  virtual ~FilterInterface() = default;
  virtual pw::Status Filter(std::span<float> input, std::span<float> output) = 0;
  virtual void Reset() = 0;
};

// One second-order section, direct form II with the feedback coefficients
// negated (c1 = −a1, c2 = −a2): w = x + c1·z1 + c2·z2, y = b0·w + b1·z1 + b2·z2.
// Input and output may be the same array.
class SosFilter {
 public:
  void SetCoeffs(float b0, float b1, float b2, float c1, float c2);
  void SetCoeffs(const float (&coeffs)[5]) {
    SetCoeffs(coeffs[0], coeffs[1], coeffs[2], coeffs[3], coeffs[4]);
  }
  void Reset() { z1_ = z2_ = 0.0f; }
  void Filter(const float* input, float* output, size_t count);

 private:
  float b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f, c1_ = 0.0f, c2_ = 0.0f;
  float z1_ = 0.0f, z2_ = 0.0f;
};

// Cascaded sections; on return both arrays hold the result (the input array
// is overwritten when it differs from the output).
template <size_t kSections>
class Butterworth4th {
 public:
  void SetCoeffs(const float (&rows)[kSections][5]) {
    for (size_t i = 0; i < kSections; ++i) sections_[i].SetCoeffs(rows[i]);
  }
  void Reset() {
    for (SosFilter& s : sections_) s.Reset();
  }
  void Filter(float* input, float* output, size_t count) {
    for (SosFilter& s : sections_) {
      s.Filter(input, output, count);
      if (input != output) {
        for (size_t i = 0; i < count; ++i) input[i] = output[i];
      }
    }
  }

 private:
  std::array<SosFilter, kSections> sections_;
};

// DC removal with a fixed pole of 0.5: y = x − previous + state,
// state = 0.5·y; the first sample after a reset seeds `previous`.
class DcFilter {
 public:
  void Filter(const float* input, float* output, size_t count);
  void Reset() { first_ = true; }

 private:
  bool first_ = true;
  float previous_ = 0.0f;
  float state_ = 0.0f;
};

// y = alpha·x + state; state = one_minus_alpha·y.
class ExponentialMovingAverage final : public FilterInterface {
 public:
  ExponentialMovingAverage(float alpha, float one_minus_alpha, float initial_state)
      : alpha_(alpha),
        one_minus_alpha_(one_minus_alpha),
        initial_state_(initial_state),
        state_(initial_state) {}
  pw::Status Filter(std::span<float> input, std::span<float> output) override;
  void Reset() override { state_ = initial_state_; }

 private:
  float alpha_;
  float one_minus_alpha_;
  float initial_state_;
  float state_;
};

// The AC part of a signal: the running sum of its steps (each clamped to
// ±max_step; the sum restarts at 0 once its magnitude passes 2^24, beyond
// which floats lose whole units), then two sections.
class ExtractAc final : public FilterInterface {
 public:
  struct Configuration {
    float max_step;
    float stage1[5];
    float stage2[5];
  };
  explicit ExtractAc(const Configuration& config);
  pw::Status Filter(std::span<float> input, std::span<float> output) override;
  void Reset() override;

 private:
  float max_step_;
  float stage1_[5];
  float stage2_[5];
  std::optional<float> previous_;
  float sum_ = 0.0f;
  SosFilter sections_[2];
};

// Linear interpolation of n inputs onto m ≥ n outputs spanning the same
// interval.
class LinearInterpolation final : public FilterInterface {
 public:
  pw::Status Filter(std::span<float> input, std::span<float> output) override;
  void Reset() override {}
};

// Maps [min, max] onto [−1, 1], clamped. min < max is required.
class MinMaxNormalization final : public FilterInterface {
 public:
  struct Configuration {
    float min;
    float max;
  };
  explicit MinMaxNormalization(const Configuration& config);
  pw::Status Filter(std::span<float> input, std::span<float> output) override;
  void Reset() override {}

 private:
  Configuration configuration_;
};

// Moving average over the last kWindow values (partial sums while filling).
template <size_t kWindow>
class MovingAverageFilter final : public FilterInterface {
 public:
  pw::Status Filter(std::span<float> input, std::span<float> output) override {
    if (input.size() != output.size()) return pw::Status::InvalidArgument();
    constexpr float kWeight = 1.0f / static_cast<float>(kWindow);
    for (size_t i = 0; i < input.size(); ++i) {
      values_.push_overwrite(input[i] * kWeight);
      float sum = 0.0f;
      for (float v : values_) sum += v;
      output[i] = sum;
    }
    return pw::OkStatus();
  }
  void Reset() override { values_.clear(); }

 private:
  pw::InlineQueue<float, kWindow> values_;
};

// (x − mean) / √variance with exponentially weighted mean and variance.
class ExponentialMovingNormalization {
 public:
  explicit ExponentialMovingNormalization(float alpha) : alpha_(alpha) {}
  void Normalize(const float* input, float* output, size_t count);
  void Reset();

 private:
  float alpha_;
  bool initialized_ = false;
  float mean_ = 0.0f;
  float variance_ = 1.0f;
};

}  // namespace tarvix::algorithms

namespace tarvix::research::sensor_algorithms {

// As ExponentialMovingNormalization, dividing by √variance + 1e-6.
class FastExpMovingNorm {
 public:
  explicit FastExpMovingNorm(float alpha) : alpha_(alpha) {}
  void Normalize(const float* input, float* output, size_t count);
  void Reset();

 private:
  float alpha_;
  bool initialized_ = false;
  float mean_ = 0.0f;
  float variance_ = 1.0f;
};

}  // namespace tarvix::research::sensor_algorithms

namespace tarvix::research::sensor_algorithms::heart_rate::platform {

using SosFilter = tarvix::algorithms::SosFilter;

// Two sections set from ten consecutive coefficients.
class Butterworth4th {
 public:
  void SetCoeffs(const float (&coeffs)[10]);
  void Reset();
  void Filter(float* input, float* output, size_t count);

 private:
  SosFilter sections_[2];
};

// The 4th-order Butterworth low-pass at 4 Hz for 25 Hz samples, unit DC gain.
// The input array is left untouched.
template <size_t kOrder>
class LowPassFilter4Hz {
  static_assert(kOrder == 4, "only the 4th-order filter is tabled");

 public:
  static constexpr float kOrder4CoeffsStage1[5] = {0.02287021093070507f, 0.04574042186141014f,
                                                   0.02287021093070507f, 0.6020331978797913f,
                                                   -0.12355934083461761f};
  static constexpr float kOrder4CoeffsStage2[5] = {1.0f, 2.0f, 1.0f, 0.8099502921104431f,
                                                   -0.511589765548706f};
  LowPassFilter4Hz() {
    sections_[0].SetCoeffs(kOrder4CoeffsStage1);
    sections_[1].SetCoeffs(kOrder4CoeffsStage2);
  }
  void Reset() {
    sections_[0].Reset();
    sections_[1].Reset();
  }
  void Filter(const float* input, float* output, size_t count) {
    sections_[0].Filter(input, output, count);
    sections_[1].Filter(output, output, count);
  }

 private:
  SosFilter sections_[2];
};

// DC removal with pole alpha.
class DcFilter {
 public:
  explicit DcFilter(float alpha) : alpha_(alpha) {}
  void Filter(const float* input, float* output, size_t count);
  void Reset() { first_ = true; }

 private:
  float alpha_;
  bool first_ = true;
  float previous_ = 0.0f;
  float state_ = 0.0f;
};

}  // namespace tarvix::research::sensor_algorithms::heart_rate::platform
