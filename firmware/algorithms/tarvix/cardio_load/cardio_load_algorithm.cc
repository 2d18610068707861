// Turns heart rate into a load score for the last minute, but only while the wearer counts as
// active. Heart rate samples wait in a queue until GenerateCardioLoadData() averages them, updates
// the state and scores the average. Activity samples, wrist changes and the override run the same
// state update as they arrive. New heart rates and user limits leave the state alone, so their
// effect on it shows at a later update. Samples are dropped until SetOnWrist(true) has been
// called.
#define PW_LOG_MODULE_NAME "[CardioLoad]"

#include "tarvix/algorithms/cardio_load/cardio_load_algorithm.h"

#include <algorithm>
#include <cmath>

#include "pw_log/log.h"

namespace tarvix::algorithms::cardio_load {

const char* CardioLoadStateToString(CardioLoadState state) {
  switch (state) {
    case CardioLoadState::kDisabledOffwrist:
      return "kDisabledOffwrist";
    case CardioLoadState::kInactive:
      return "kInactive";
    case CardioLoadState::kActive:
      return "kActive";
  }
  return "Unknown";
}

float RoundToHundredths(float value) { return std::round(value * 100.0f) / 100.0f; }

void CardioLoadAlgorithm::HandleSprennSampleData(const extensions::SprennSample& sample) {
  if (!is_on_wrist_) return;
  latest_activity_ = sample;
  if (sample.activity_level() >= config_.min_activity_level) {
    // One moving sample restarts the count, so the still samples that end an active period must be
    // consecutive.
    low_activity_count_ = 0;
  } else if (low_activity_count_ < UINT8_MAX) {
    // Saturates: a count that wrapped would keep a still wearer active.
    ++low_activity_count_;
  }
  UpdateCardioLoadState();
}

void CardioLoadAlgorithm::HandleHeartRateData(float bpm, uint64_t timestamp_ns) {
  if (!is_on_wrist_) return;
  // A full queue gives up its oldest entry, so at one sample per second it spans the last minute.
  heart_rates_.push_overwrite({bpm, timestamp_ns});
}

void CardioLoadAlgorithm::SetOnWrist(bool on_wrist) {
  if (on_wrist != is_on_wrist_) {
    is_on_wrist_ = on_wrist;
    if (!on_wrist) {
      // Cleared together with minute_average_: GenerateCardioLoadData() computes no average for an
      // empty queue and would otherwise keep using the old one.
      heart_rates_.clear();
      minute_average_ = 0.0f;
    }
    PW_LOG_INFO("New is_on_wrist_: %s", on_wrist ? "y" : "n");
  }
  // Runs even when the value is unchanged, so a repeated on-wrist report can still move kInactive
  // to kActive.
  UpdateCardioLoadState();
}

void CardioLoadAlgorithm::SetUserConfiguration(const CardioLoadUserConfiguration& config) {
  if (config.max_heart_rate == 0.0f || config.resting_heart_rate == 0.0f) return;
  // Written as a negation so that NaN is turned away too. A maximum above the resting rate keeps
  // the divisor in CalculateHeartRateReserve() positive.
  if (!(config.max_heart_rate > config.resting_heart_rate)) {
    PW_LOG_ERROR("Invalid heart rate configuration");
    return;
  }
  sex_ = config.sex;
  max_heart_rate_ = config.max_heart_rate;
  resting_heart_rate_ = config.resting_heart_rate;
}

void CardioLoadAlgorithm::SetOverrideActivityFiltering(bool override_on) {
  if (override_on == override_activity_filtering_) return;
  override_activity_filtering_ = override_on;
  UpdateCardioLoadState();
}

CardioLoadData CardioLoadAlgorithm::GenerateCardioLoadData(uint64_t now_ns) {
  if (!heart_rates_.empty()) {
    minute_average_ = CalculateMinuteAverageHeartRate(now_ns);
    // Must follow the new average and precede the load: a minute with a high enough heart rate is
    // then scored in the same call that makes the wearer active.
    UpdateCardioLoadState();
  }
  CardioLoadData data;
  data.start_ns = now_ns < kMinuteNs ? 0 : now_ns - kMinuteNs;
  data.end_ns = now_ns;
  if (state_ == CardioLoadState::kActive) data.cardio_load = CalculateCardioLoad(minute_average_);
  return data;
}

// Each second scans the whole queue for the newest timestamp not after it, so samples need not be
// queued in time order; on equal timestamps the one queued later wins.
float CardioLoadAlgorithm::CalculateMinuteAverageHeartRate(uint64_t now_ns) const {
  if (heart_rates_.empty()) return 0.0f;
  const uint64_t start = now_ns < kMinuteNs ? 0 : now_ns - kMinuteNs;
  float sum = 0.0f;
  uint32_t points = 0;
  for (uint64_t t = start; t < now_ns; t += kSecondNs) {
    const HeartRateSample* held = nullptr;
    for (const HeartRateSample& sample : heart_rates_) {
      if (sample.timestamp_ns <= t &&
          (held == nullptr || sample.timestamp_ns >= held->timestamp_ns)) {
        held = &sample;
      }
    }
    sum += held != nullptr ? held->bpm : heart_rates_.front().bpm;
    ++points;
  }
  return points == 0 ? 0.0f : sum / static_cast<float>(points);
}

// With limits 60 and 200, 130 bpm gives 70 / 140 = 0.5 and 220 bpm is clipped to 1. A positive
// rate below resting gives a negative fraction.
float CardioLoadAlgorithm::CalculateHeartRateReserve(float bpm) const {
  const float clipped = std::min(bpm, max_heart_rate_);
  if (!(clipped > 0.0f)) return 0.0f;
  return (clipped - resting_heart_rate_) / (max_heart_rate_ - resting_heart_rate_);
}

float CardioLoadAlgorithm::CalculateCardioLoad(float bpm) const {
  if (bpm < resting_heart_rate_) return 0.0f;
  const float reserve = CalculateHeartRateReserve(bpm);
  const float k =
      sex_ == 2 ? config_.exponent_coefficient_sex2 : config_.exponent_coefficient_other;
  float weight = config_.high_reserve_weight;
  if (reserve < config_.low_reserve_threshold) {
    weight = 0.0f;
  } else if (reserve < config_.high_reserve_threshold) {
    weight = config_.middle_reserve_weight;
  }
  return RoundToHundredths(reserve * weight * std::exp(k * reserve));
}

bool CardioLoadAlgorithm::IsActive() const {
  return latest_activity_.activity_level() >= config_.min_activity_level ||
         override_activity_filtering_ ||
         CalculateHeartRateReserve(minute_average_) > config_.activity_reserve_threshold;
}

// Makes at most one transition per call. Coming on the wrist therefore leads to kInactive first,
// even with the override on, and the next update can reach kActive. Leaving kActive on the wrist
// takes both no reason to be active and enough still samples in a row.
void CardioLoadAlgorithm::UpdateCardioLoadState() {
  CardioLoadState next = state_;
  switch (state_) {
    case CardioLoadState::kDisabledOffwrist:
      if (is_on_wrist_) next = CardioLoadState::kInactive;
      break;
    case CardioLoadState::kInactive:
      if (!is_on_wrist_) {
        next = CardioLoadState::kDisabledOffwrist;
      } else if (IsActive()) {
        next = CardioLoadState::kActive;
      }
      break;
    case CardioLoadState::kActive:
      if (!is_on_wrist_) {
        next = CardioLoadState::kDisabledOffwrist;
      } else if (!IsActive() && low_activity_count_ >= config_.low_activity_sample_limit) {
        next = CardioLoadState::kInactive;
      }
      break;
    default:
      PW_LOG_ERROR("Unknown state: %s", CardioLoadStateToString(state_));
      return;
  }
  if (next != state_) {
    PW_LOG_INFO("State change: %s to %s", CardioLoadStateToString(state_),
                CardioLoadStateToString(next));
    state_ = next;
  }
}

}  // namespace tarvix::algorithms::cardio_load
