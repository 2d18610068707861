#pragma once

// Cardio load: a training impulse scored minute by minute from heart rate.
// Each minute's time-weighted average heart rate becomes a heart-rate-reserve
// fraction r, and the minute's load is r · w · e^(k·r) with a weight w by
// reserve band and an exponent coefficient k by sex. Load accrues only in
// the active state: on the wrist, and moving enough, or with a high enough
// heart rate, or with the activity filtering overridden (a workout).
//
// One instance on the cardio-load nanoapp's event loop; nothing allocates.

#include <cstdint>
#include <optional>

#include "pw_containers/inline_queue.h"
#include "tarvix/extensions/sprenn_sample.h"

namespace tarvix::algorithms::cardio_load {

struct CardioLoadAlgorithmConfig {
  float exponent_coefficient_sex2;   // user sex 2
  float exponent_coefficient_other;  // any other sex
  float high_reserve_weight;         // reserve at or above the high threshold
  float middle_reserve_weight;       // reserve between the thresholds
  float high_reserve_threshold;
  float low_reserve_threshold;        // below it a minute weighs nothing
  uint8_t min_activity_level;         // an activity sample at least this is moving
  float activity_reserve_threshold;   // a minute reserve above it counts as active
  uint8_t low_activity_sample_limit;  // low-activity samples that end an active period
};

struct CardioLoadUserConfiguration {
  uint32_t sex = 0;
  float max_heart_rate = 0.0f;
  float resting_heart_rate = 0.0f;
};

struct CardioLoadData {
  uint64_t start_ns = 0;  // start of the minute; 0 while less than a minute has passed
  uint64_t end_ns = 0;
  float cardio_load = 0.0f;  // 0 unless active
  uint32_t reserved = 0;
};

enum class CardioLoadState : uint8_t {
  kDisabledOffwrist = 0,
  kInactive = 1,
  kActive = 2,
};
const char* CardioLoadStateToString(CardioLoadState state);

// Rounds half away from zero to two decimals.
float RoundToHundredths(float value);

class CardioLoadAlgorithm {
 public:
  static constexpr float kDefaultMaxHeartRate = 183.6f;
  static constexpr float kDefaultRestingHeartRate = 60.0f;
  static constexpr size_t kHeartRateSamples = 60;
  static constexpr uint64_t kMinuteNs = 60'000'000'000ull;
  static constexpr uint64_t kSecondNs = 1'000'000'000ull;

  explicit CardioLoadAlgorithm(const CardioLoadAlgorithmConfig& config) : config_(config) {}
  virtual ~CardioLoadAlgorithm() = default;

  virtual void HandleSprennSampleData(const extensions::SprennSample& sample);
  virtual void HandleHeartRateData(float bpm, uint64_t timestamp_ns);
  virtual void SetOnWrist(bool on_wrist);
  virtual void SetUserConfiguration(const CardioLoadUserConfiguration& config);
  virtual void SetOverrideActivityFiltering(bool override_on);
  virtual CardioLoadData GenerateCardioLoadData(uint64_t now_ns);

  // Time-weighted with sample-and-hold: the mean, over each whole second of
  // the minute before now, of the latest queued sample at or before that
  // second (the oldest one when none is that early); 0 without samples.
  float CalculateMinuteAverageHeartRate(uint64_t now_ns) const;
  float CalculateHeartRateReserve(float bpm) const;
  float CalculateCardioLoad(float bpm) const;

  CardioLoadState state() const { return state_; }
  float max_heart_rate() const { return max_heart_rate_; }
  float resting_heart_rate() const { return resting_heart_rate_; }
  float minute_average_heart_rate() const { return minute_average_; }

 private:
  struct HeartRateSample {
    float bpm;
    uint64_t timestamp_ns;
  };

  bool IsActive() const;
  void UpdateCardioLoadState();

  const CardioLoadAlgorithmConfig config_;
  uint32_t sex_ = 0;
  float max_heart_rate_ = kDefaultMaxHeartRate;
  float resting_heart_rate_ = kDefaultRestingHeartRate;
  pw::InlineQueue<HeartRateSample, kHeartRateSamples> heart_rates_;
  float minute_average_ = 0.0f;
  extensions::SprennSample latest_activity_{};
  uint8_t low_activity_count_ = 0;
  bool is_on_wrist_ = false;
  bool override_activity_filtering_ = false;
  CardioLoadState state_ = CardioLoadState::kDisabledOffwrist;
};

}  // namespace tarvix::algorithms::cardio_load
