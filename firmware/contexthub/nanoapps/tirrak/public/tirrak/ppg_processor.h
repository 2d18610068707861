#pragma once

// The low-SpO2 nanoapp's PPG processing: green, red and infrared samples at
// 25 Hz are normalised by their LED currents, filtered into AC and DC parts
// and queued as eight 64-sample features (one 2.56-s window); each full
// window passes the clipping, sampling-rate, variability and correlation
// checks or is dropped whole. Also the raw PPG ring and the perfusion
// history of the post-detection report. Everything is a fixed member.

#include <cstdint>
#include <optional>

#include "chre/util/array_queue.h"
#include "nanoapps/common/sliding_window_ptp.h"
#include "tirrak/quality_stats.h"
#include "tirrak/types.h"

namespace chre::tirrak {

enum class PpgChannel : uint8_t { kGreen = 0, kRed = 1, kInfrared = 2 };
inline constexpr uint32_t kPpgChannels = 3;

struct PpgSample {
  uint64_t timestamp_ns = 0;
  float green = 0;
  float red = 0;
  float infrared = 0;
  bool valid = false;
};

// A cascade of N/2 second-order sections, numerators (1, b1, b2) and
// denominators (1, a1, a2), input scaled by 1/gain.
template <uint32_t N>
class BiquadFilter {
  static_assert(N % 2 == 0 && N > 0, "two coefficients per section");

 public:
  static constexpr uint32_t kSections = N / 2;
  static constexpr uint32_t kStateSize = 3 * (kSections + 1);

  // `a` and `b` are (a1, a2) and (b1, b2) per section.
  BiquadFilter(const float (&a)[N], const float (&b)[N], float gain) : gain_(gain) {
    for (uint32_t k = 0; k < kSections; ++k) {
      a1_[k] = a[2 * k];
      a2_[k] = a[2 * k + 1];
      b1_[k] = b[2 * k];
      b2_[k] = b[2 * k + 1];
    }
  }

  float Apply(float x) {
    for (uint32_t k = 0; k <= kSections; ++k) {
      w_[k][2] = w_[k][1];
      w_[k][1] = w_[k][0];
    }
    w_[0][0] = x / gain_;
    for (uint32_t k = 1; k <= kSections; ++k) {
      const uint32_t s = k - 1;
      w_[k][0] =
          w_[s][0] + b1_[s] * w_[s][1] + b2_[s] * w_[s][2] - a1_[s] * w_[k][1] - a2_[s] * w_[k][2];
    }
    return w_[kSections][0];
  }
  void Reset() {
    for (auto& stage : w_) stage[0] = stage[1] = stage[2] = 0;
  }
  // Loads the state: per stage (input first) its values at n, n-1, n-2.
  void Reset(const float (&state)[kStateSize]) {
    for (uint32_t k = 0; k <= kSections; ++k) {
      for (uint32_t j = 0; j < 3; ++j) w_[k][j] = state[3 * k + j];
    }
  }

 private:
  float a1_[kSections], a2_[kSections], b1_[kSections], b2_[kSections];
  float gain_;
  float w_[kSections + 1][3] = {};
};

// Sums of the last eight full buckets of a stream, in constant work per
// sample.
class SlidingWindowSum {
 public:
  static constexpr uint32_t kBuckets = 8;
  explicit SlidingWindowSum(uint32_t samples_per_bucket) : per_bucket_(samples_per_bucket) {}
  void AddSample(float x);
  bool full() const { return full_buckets_ == kBuckets; }
  float sum() const { return running_; }
  void Reset();

 private:
  float buckets_[kBuckets + 1] = {};
  uint32_t index_ = 0;
  uint32_t per_bucket_;
  uint32_t in_bucket_ = 0;
  uint32_t full_buckets_ = 0;
  float running_ = 0;
};

// Signed r² of two streams over the last 512 samples (eight buckets of 64).
class StreamingCorrelation {
 public:
  static constexpr uint32_t kBucketSamples = 64;
  void AddSample(float a, float b);
  // Absent until 512 samples are in.
  std::optional<float> GetSignedCorrelationSquared() const;
  void Reset();

 private:
  SlidingWindowSum a_{kBucketSamples}, a2_{kBucketSamples}, b_{kBucketSamples}, b2_{kBucketSamples},
      ab_{kBucketSamples};
};

// Green AC against red and infrared AC: a window is bad when either signed
// r² is below 0.0225; the third bad window in a row fails.
class PpgQualityChecker {
 public:
  static constexpr float kMinCorrelation = 0.0225f;
  void AddSample(float green_ac, float red_ac, float infrared_ac);
  bool IsGoodQuality();
  void Reset();

 private:
  StreamingCorrelation red_, infrared_;
  chre::ArrayQueue<std::optional<float>, 10> red_history_, infrared_history_;
  uint32_t consecutive_bad_ = 0;
};

// The eight feature queues of a window, in the model's order: normalised
// green, red, infrared; AC green, red, infrared; DC red, infrared.
inline constexpr uint32_t kWindowSamples = 64;
inline constexpr uint32_t kFeatureQueues = 8;
using FeatureQueue = chre::ArrayQueue<float, kWindowSamples>;
enum FeatureIndex : uint32_t {
  kNormGreen = 0,
  kNormRed,
  kNormInfrared,
  kAcGreen,
  kAcRed,
  kAcInfrared,
  kDcRed,
  kDcInfrared,
};

class PpgProcessor {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void OnWindowReady(const FeatureQueue (&queues)[kFeatureQueues]) = 0;
    virtual void OnQualityFailed() = 0;
  };

  static constexpr float kClippingLimit = 4193803.0f;
  static constexpr uint64_t kMinSampleDeltaNs = 38'461'538, kMaxSampleDeltaNs = 41'666'666;
  static constexpr uint32_t kMeanWarmup = 128, kMeanHold = 64;
  static constexpr uint64_t kPerfusionBucketNs = 20'000'000'000ull;
  static constexpr uint32_t kMaxPerfusionGapBuckets = 90;

  PpgProcessor();
  void set_listener(Listener* listener) { listener_ = listener; }

  void OnPpgSample(const PpgSample& sample);
  void OnLedCurrentUpdate(uint32_t channel, float current);
  void OnReset();
  void FlushPerfusionBuffer(uint64_t t_ns);

  // variability, clipping, sampling rate, signal quality.
  QualityCheckStats* const* GetQualityCheckStats() { return stats_list_; }
  static constexpr uint32_t kStatsCount = 4;
  void ResetQualityCheckStats(uint64_t now_ns);
  void HandleDebugDump() const;

  const RawPpgRing& raw_ppg() const { return raw_ppg_; }
  const chre::ArrayQueue<float, kPerfusionHistorySize>& perfusion_history() const {
    return perfusion_history_;
  }
  const FeatureQueue& queue(uint32_t index) const { return queues_[index]; }
  bool green_mean_valid() const { return mean_valid_; }
  float green_mean() const { return mean_; }
  const QualityCheckStats& variability_stats() const { return variability_; }
  const QualityCheckStats& clipping_stats() const { return clipping_; }
  const QualityCheckStats& sampling_rate_stats() const { return sampling_rate_; }
  const QualityCheckStats& signal_quality_stats() const { return signal_quality_; }

 private:
  void ResetFiltersIfNeeded(const float (&values)[kPpgChannels]);
  float Normalise(uint32_t channel, float value) const;
  void CalculateGreenPpgAcMean(float ac);
  void OnPerfusionUpdate(float perfusion, uint64_t t_ns);
  void DeliverPpgSamplesIfReadyToCompute(uint64_t t_ns);

  BiquadFilter<6> ac_[kPpgChannels];
  BiquadFilter<4> dc_[kPpgChannels];
  bool reset_pending_[kPpgChannels] = {true, true, true};
  BiquadFilter<4> mean_filter_;
  bool mean_valid_ = false;
  float mean_ = 0;
  uint32_t mean_warmup_ = 0;
  uint32_t hold_count_ = 0;
  bool hold_active_ = false;
  float led_current_[kPpgChannels] = {0, 0, 0};
  float green_dc_ = 1;
  FeatureQueue queues_[kFeatureQueues];
  PpgQualityChecker checker_;
  QualityCheckStats variability_, clipping_, sampling_rate_, signal_quality_;
  QualityCheckStats* stats_list_[kStatsCount] = {&variability_, &clipping_, &sampling_rate_,
                                                 &signal_quality_};
  bool window_failed_ = false;
  SlidingWindowPtp<1> raw_ptp_[kPpgChannels];
  std::optional<uint64_t> previous_time_;
  RawPpgRing raw_ppg_;
  float perfusion_sum_ = 0;
  uint32_t perfusion_count_ = 0;
  uint64_t perfusion_start_ = 0;
  chre::ArrayQueue<float, kPerfusionHistorySize> perfusion_history_;
  Listener* listener_ = nullptr;
};

}  // namespace chre::tirrak
