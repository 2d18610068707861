#pragma once

// RationalResamplerWrapper: resamples a multi-axis stream (one channel of
// the C resampler per axis, one shared polyphase filter) and times its
// outputs. Output times continue the input times smoothly (an anchor that
// follows the inputs by a tenth of each deviation, or jumps to them when
// they move by more than half an input period), one output period apart,
// shifted back by the filter's group delay; outputs that would fall before
// the stream's first input are dropped. A gap longer than the gap factor
// (seconds) flushes and restarts the filter at the new input.
//
// Template arguments: axes, largest L, largest M, largest total taps,
// largest taps per phase (the history per axis), largest input block, and
// the most outputs one input can yield (L / M rounded up).
//
// Single-threaded: the owner's sample thread calls everything. No
// allocation.

#include <stddef.h>
#include <stdint.h>

#include <cmath>

#include "morvel/sensors/closure.h"
#include "morvel/sensors/common/rational_resampler.h"
#include "morvel/sensors/common/signal_utils.h"

namespace morvel::sensors {

enum class ResamplerError : int {
  kOk = 0,
  kBadConfiguration = 2,  // or not configured
  kBadBlockSize = 4,
  kTimestampBackwards = 7,
};

template <int kAxes, int kMaxL, int kMaxM, int kMaxTaps, int kMaxTapsPerPhase, int kMaxBlock,
          int kMaxOutputsPerInput>
class RationalResamplerWrapper {
 public:
  using Callback = Closure<void(const float* values, int64_t timestamp_ns)>;
  static constexpr int kRateEstimateIntervals = 16;
  static constexpr float kRateEstimateMaxIntervalS = 1.0f;
  // Relative change of the estimated input period that retimes the outputs.
  static constexpr double kPeriodTolerance = 1e-4;

  RationalResamplerWrapper() = default;

  ResamplerError Reconfigure(int input_rate, int output_rate, int taps_per_phase, float cutoff,
                             float gap_factor) {
    int l = 0;
    int m = 0;
    if (taps_per_phase < 1 || taps_per_phase > kMaxTapsPerPhase || !(cutoff > 0.0f) ||
        cutoff > 1.0f ||
        RationalResampler_GetFactors(input_rate, output_rate, &l, &m) != kRationalResamplerOk ||
        l < 1 || l > kMaxL || m < 1 || m > kMaxM || l * taps_per_phase > kMaxTaps) {
      return ResamplerError::kBadConfiguration;
    }
    if (configured_) {
      const ResamplerError error = Flush(previous_ns_);
      if (error != ResamplerError::kOk) return error;
    }
    configured_ = false;
    const int lower = input_rate < output_rate ? input_rate : output_rate;
    const float fc = cutoff * static_cast<float>(lower) /
                     (2.0f * static_cast<float>(input_rate) * static_cast<float>(l));
    const int n = l * taps_per_phase;
    RationalResampler_DesignFilterTaps(n, l, true, taps_, fc, kMaxTaps);
    l_ = l;
    m_ = m;
    n_ = n;
    gap_factor_ = gap_factor;
    input_rate_ = input_rate;
    output_rate_ = output_rate;
    samplingRateEstimatorInit(&estimator_, kRateEstimateIntervals, kRateEstimateMaxIntervalS);
    SetInputPeriod(1e9 / input_rate);
    previous_ns_ = first_ns_ = anchor_ns_ = -1;
    for (int axis = 0; axis < kAxes; ++axis) {
      RationalResamplerConfig config = {input_rate, output_rate,    taps_per_phase,   taps_,
                                        kMaxTaps,   history_[axis], kMaxTapsPerPhase, tag_};
      if (RationalResampler_Initialize(&channels_[axis], &config) != kRationalResamplerOk) {
        return ResamplerError::kBadConfiguration;
      }
    }
    configured_ = true;
    return ResamplerError::kOk;
  }

  // axes[a][i] is axis a of input i, timestamps[i] its time (ns).
  ResamplerError ProcessBlock(const float* const axes[kAxes], const int64_t* timestamps, int n) {
    if (!configured_) return ResamplerError::kBadConfiguration;
    if (n < 1 || n > kMaxBlock) return ResamplerError::kBadBlockSize;
    ResamplerError result = ResamplerError::kOk;
    const int64_t gap_ns = static_cast<int64_t>(gap_factor_ * 1e9f);
    for (int i = 0; i < n; ++i) {
      const int64_t t = timestamps[i];
      bool first = previous_ns_ < 0;
      if (!first) {
        if (t <= previous_ns_) {
          result = ResamplerError::kTimestampBackwards;
          continue;
        }
        if (t - previous_ns_ > gap_ns) {
          const ResamplerError error = Flush(previous_ns_);
          if (error != ResamplerError::kOk) return error;
          Reset();
          first = true;
        }
      }
      if (first) previous_ns_ = first_ns_ = anchor_ns_ = t;
      samplingRateEstimatorUpdate(&estimator_, static_cast<uint64_t>(t));
      if (estimator_.new_estimate) {
        const double period = 1e9 / static_cast<double>(samplingRateEstimatorGetHz(&estimator_));
        // An estimate within the estimator's own rounding of the period in
        // use keeps it, so the outputs stay on their grid; the anchor takes
        // up any remainder.
        if (std::fabs(period - input_period_ns_) > input_period_ns_ * kPeriodTolerance) {
          SetInputPeriod(period);
        }
      }
      if (!first) {
        const int64_t q = static_cast<int64_t>(channels_[0].phase * output_step_ns_);
        const int64_t deviation = (t + q) - anchor_ns_;
        if (std::fabs(static_cast<double>(deviation)) > input_period_ns_ * 0.5) {
          anchor_ns_ = t + q;
        } else {
          anchor_ns_ += static_cast<int64_t>(0.1 * static_cast<double>(deviation));
        }
      }
      float outputs[kAxes][kMaxOutputsPerInput];
      int count = -1;
      for (int axis = 0; axis < kAxes; ++axis) {
        int produced = 0;
        if (RationalResampler_ProcessBlock(&channels_[axis], &axes[axis][i], 1, outputs[axis],
                                           kMaxOutputsPerInput,
                                           &produced) != kRationalResamplerOk ||
            (count >= 0 && produced != count)) {
          return ResamplerError::kBadConfiguration;
        }
        count = produced;
      }
      Emit(outputs, count);
      previous_ns_ = t;
    }
    return result;
  }

  // Pushes the last inputs once more through the filter (sample and hold)
  // and emits what comes out.
  ResamplerError Flush(int64_t timestamp_ns) {
    (void)timestamp_ns;
    if (!configured_) return ResamplerError::kBadConfiguration;
    if (previous_ns_ < 0) return ResamplerError::kOk;
    float outputs[kAxes][kMaxOutputsPerInput];
    int count = -1;
    for (int axis = 0; axis < kAxes; ++axis) {
      int produced = 0;
      if (RationalResampler_Flush(&channels_[axis], outputs[axis], kMaxOutputsPerInput,
                                  &produced) != kRationalResamplerOk ||
          (count >= 0 && produced != count)) {
        return ResamplerError::kBadConfiguration;
      }
      count = produced;
    }
    Emit(outputs, count);
    return ResamplerError::kOk;
  }

  void Reset() {
    for (int axis = 0; axis < kAxes; ++axis) RationalResampler_Reset(&channels_[axis]);
    previous_ns_ = first_ns_ = anchor_ns_ = -1;
    samplingRateEstimatorInit(&estimator_, kRateEstimateIntervals, kRateEstimateMaxIntervalS);
    if (configured_) SetInputPeriod(1e9 / input_rate_);
  }

  void RegisterCallback(Callback callback, const char* tag) {
    callback_ = callback;
    tag_ = tag != nullptr ? tag : "RationalResampler";
  }

  bool configured() const { return configured_; }
  int l() const { return l_; }
  int m() const { return m_; }
  int total_taps() const { return n_; }
  int64_t group_delay_ns() const { return group_delay_ns_; }
  int64_t output_period_ns() const { return output_period_ns_; }

 private:
  void SetInputPeriod(double input_period_ns) {
    input_period_ns_ = input_period_ns;
    output_step_ns_ = input_period_ns / l_;
    group_delay_ns_ = static_cast<int64_t>((n_ - 1) * 0.5 * output_step_ns_);
    // Rounded to the nearest nanosecond: a truncated period would slip a
    // nanosecond per output behind the anchor.
    output_period_ns_ = std::llround(m_ * output_step_ns_);
  }

  void Emit(const float (&outputs)[kAxes][kMaxOutputsPerInput], int count) {
    for (int k = 0; k < count; ++k) {
      const int64_t timestamp = anchor_ns_ - group_delay_ns_;
      if (timestamp >= first_ns_) {
        float values[kAxes];
        for (int axis = 0; axis < kAxes; ++axis) values[axis] = outputs[axis][k];
        callback_(values, timestamp);
      }
      anchor_ns_ += output_period_ns_;
    }
  }

  RationalResamplerState channels_[kAxes] = {};
  float taps_[kMaxTaps] = {};
  float history_[kAxes][kMaxTapsPerPhase] = {};
  bool configured_ = false;
  int input_rate_ = 0;
  int output_rate_ = 0;
  int l_ = 1;
  int m_ = 1;
  int n_ = 0;
  SamplingRateEstimatorData estimator_ = {};
  double input_period_ns_ = 0.0;
  double output_step_ns_ = 0.0;
  int64_t group_delay_ns_ = 0;
  int64_t output_period_ns_ = 0;
  int64_t previous_ns_ = -1;
  int64_t first_ns_ = -1;
  int64_t anchor_ns_ = -1;
  float gap_factor_ = 0.5f;
  Callback callback_;
  const char* tag_ = "RationalResampler";
};

// The IMU's resampler: three axes, up to 10/24, 245 taps (49 per phase),
// blocks of up to 16 inputs, up to 4 outputs per input.
using ImuRationalResampler = RationalResamplerWrapper<3, 10, 24, 245, 49, 16, 4>;

}  // namespace morvel::sensors
