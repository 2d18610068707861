/*
 * Turns one-second summaries into two masks a minute, one for signal quality and one for sleep
 * without wakeful movement. Both classes drop the first seconds after a Reset, count the seconds
 * they are handed instead of reading a clock, and answer through callbacks. SignalQuality also
 * takes LED currents between seconds, and a jump there spoils the minute in progress.
 * WakefulMovementCalculator groups moving seconds into blocks, and can hold back a finished window
 * until the block open at its end is decided.
 */
#include <cmath>

#include "bqm/masks.h"

namespace tarvix::device::algorithms::bqm {

pw::Status SignalQuality::AddPpgControllerData(const PpgControllerData& data) {
  if (previous_currents_.has_value()) {
    const float threshold = config_.led_current_jump_threshold;
    if (std::fabs(data.green - previous_currents_->green) > threshold ||
        std::fabs(data.red - previous_currents_->red) > threshold ||
        std::fabs(data.infrared - previous_currents_->infrared) > threshold) {
      // Stays set until the minute's mask is sent. A jump during the warm-up therefore counts
      // against the first minute.
      tx_jump_ = true;
    }
  }
  // The reference moves with each reading, so slow drift is no jump: with a threshold of 0.01,
  // 1.0, 1.008, 1.016 passes.
  previous_currents_ = data;
  return pw::OkStatus();
}

// Squared correlation carrying the sign of the covariance, from sums alone. For a = 1, 2, 3 and b
// = 3, 2, 1: sa = sb = 14 - 36/3 = 2, c = 10 - 12 = -2, so the result is -1.
float SignalQuality::SignedR2(float sum_a, float sum_b, float sum_square_a, float sum_square_b,
                              float sum_ab, float n) {
  const float sa = sum_square_a - sum_a * sum_a / n;
  const float sb = sum_square_b - sum_b * sum_b / n;
  const float c = sum_ab - sum_a * sum_b / n;
  // A variance at or below 0 is a flat signal (below 0 only by rounding).
  if (!(sa > 0.0f) || !(sb > 0.0f)) return 0.0f;
  // Rounding can push the quotient just above 1.
  const float r2 = std::fmin(c * c / (sa * sb), 1.0f);
  return c < 0.0f ? -r2 : r2;
}

pw::Status SignalQuality::HandleSignalQualityData(const SignalQualityData& data) {
  if (warm_up_ > 0) {
    --warm_up_;
    return pw::OkStatus();
  }
  if (!minute_first_ns_.has_value()) minute_first_ns_ = data.timestamp_ns;
  // Each index has its own running filter in averages_, so this order must stay the same and match
  // the reads below.
  float sums[9] = {data.sum_red,          data.sum_infrared,        data.sum_green,
                   data.sum_square_red,   data.sum_square_infrared, data.sum_square_green,
                   data.sum_red_infrared, data.sum_green_infrared,  data.sum_green_red};
  for (size_t i = 0; i < 9; ++i) {
    const pw::Status status =
        averages_[i].Filter(std::span<float>(&sums[i], 1), std::span<float>(&sums[i], 1));
    if (!status.ok()) return status;
  }
  // Each second must hold this many samples, or the variances come out wrong.
  const float n = static_cast<float>(config_.samples_per_second);
  const float red = sums[0], infrared = sums[1], green = sums[2];
  const float red2 = sums[3], infrared2 = sums[4], green2 = sums[5];
  SignalQualityMetric metric{data.timestamp_ns, false, tx_jump_, {}};
  metric.r2[0] = SignedR2(infrared, red, infrared2, red2, sums[6], n);
  metric.r2[1] = SignedR2(infrared, green, infrared2, green2, sums[7], n);
  metric.r2[2] = SignedR2(red, green, red2, green2, sums[8], n);
  // A value that is not a number fails every comparison.
  metric.good = metric.r2[0] >= config_.r2_thresholds[0] &&
                metric.r2[1] >= config_.r2_thresholds[1] &&
                metric.r2[2] >= config_.r2_thresholds[2];
  if (metric.good) ++good_seconds_;
  ++seconds_;
  if (metric_callback_) metric_callback_(metric);
  if (seconds_ >= kSecondsPerMinute) {
    // With a fraction of 0.5, 60 seconds need 30 good ones; 29 fail.
    const uint32_t needed = static_cast<uint32_t>(
        std::floor(config_.good_second_fraction * static_cast<float>(seconds_)));
    const SignalQualityMask mask{*minute_first_ns_, !tx_jump_ && good_seconds_ >= needed};
    // Cleared before the callback runs. The averages and the last currents carry over, so the next
    // minute needs no warm-up and a jump across the boundary is still seen.
    tx_jump_ = false;
    seconds_ = 0;
    good_seconds_ = 0;
    minute_first_ns_.reset();
    if (mask_callback_) mask_callback_(mask);
  }
  return pw::OkStatus();
}

void SignalQuality::Reset() {
  for (auto& average : averages_) average.Reset();
  warm_up_ = kWarmUpSeconds;
  previous_currents_.reset();
  tx_jump_ = false;
  minute_first_ns_.reset();
  seconds_ = 0;
  good_seconds_ = 0;
}

pw::Status WakefulMovementCalculator::HandleSleepWakeProcessorData(const SleepWakeData& data) {
  if (warm_up_ > 0) {
    --warm_up_;
    return pw::OkStatus();
  }
  if (!window_.open) window_ = {data.timestamp_ns, 0, 0, true};
  // Pushed before the block update, which reads the newest angle as this second's.
  angles_[0].push_overwrite(std::atan2(data.mean_z, data.mean_x));
  angles_[1].push_overwrite(std::atan2(data.mean_z, data.mean_y));
  // Mean square minus squared mean, summed over the axes, takes out steady gravity, so posture
  // alone is not movement.
  const float variance = (data.mean_square_x - data.mean_x * data.mean_x) +
                         (data.mean_square_y - data.mean_y * data.mean_y) +
                         (data.mean_square_z - data.mean_z * data.mean_z);
  UpdateMovementBlock(variance >= config_.movement_threshold);

  if (block_.open) {
    const bool closing = block_.quiet_seconds == config_.closing_quiet_seconds;
    // The held window gains only the block's length at that window's end, and only if the block
    // turned wakeful. This must come before the block is cleared below, which wipes the wakeful
    // flag.
    if (held_.has_value() && (closing || block_.wakeful)) {
      Held held = *held_;
      held_.reset();
      if (block_.wakeful) held.window.wakeful_seconds += held.block_length;
      HandleWindowReady(held.window);
    }
    if (closing) {
      window_.wakeful_seconds += block_.wakeful_length;
      block_ = {};
    }
  }

  ++window_.seconds;
  if (window_.seconds >= config_.window_length_s) {
    window_.open = false;
    // Undecided: the block may yet turn wakeful, so the window waits with the block's length so
    // far.
    if (block_.open && !block_.wakeful) {
      // A window cannot wait for two blocks: an older one goes as it is.
      if (held_.has_value()) HandleWindowReady(held_->window);
      held_ = Held{window_, block_.length};
    } else {
      if (block_.open) {
        window_.wakeful_seconds += block_.wakeful_length;
        // Already charged to this window; the next one gets only later growth.
        block_.wakeful_length = 0;
      }
      HandleWindowReady(window_);
    }
  }
  return pw::OkStatus();
}

void WakefulMovementCalculator::UpdateMovementBlock(bool moving) {
  const uint32_t length_before = block_.open ? block_.length : 0;
  if (moving && !block_.open) {
    block_ = {};
    block_.open = true;
    // The posture of three seconds before this one.
    for (size_t i = 0; i < 2; ++i) {
      const size_t size = angles_[i].size();
      // The newest angle is at size - 1, so size - 4 is three seconds earlier. A shorter history
      // gives its oldest angle.
      const float angle = size > 3 ? angles_[i][size - 4] : (size > 0 ? angles_[i][0] : 0.0f);
      // Equal angles mean no posture change until the block settles.
      block_.before[i] = block_.after[i] = angle;
    }
    block_.moving_seconds = 1;
    block_.length = 1;
  } else if (moving) {
    // A quiet gap counts only once movement resumes: 2 moving, 3 quiet and 1 moving seconds give 2
    // + 3 + 1 = 6. Trailing quiet is never added.
    block_.length += block_.quiet_seconds + 1;
    block_.quiet_seconds = 0;
    ++block_.moving_seconds;
  } else if (block_.open) {
    ++block_.quiet_seconds;
    if (block_.quiet_seconds == config_.settling_quiet_seconds) {
      for (size_t i = 0; i < 2; ++i) {
        block_.after[i] = angles_[i].empty() ? 0.0f : angles_[i].back();
      }
    }
  }
  if (!block_.open) return;
  if (block_.wakeful) {
    block_.wakeful_length += block_.length - length_before;
  } else if (IsMovementBlockWakeful()) {
    block_.wakeful = true;
    // Credits the block from its start: turning wakeful at the fifth moving second in a row gives
    // 5 at once, then each further moving second adds 1.
    block_.wakeful_length = block_.length;
  }
}

bool WakefulMovementCalculator::IsMovementBlockWakeful() const {
  const float limit = config_.wakeful_posture_change_rad;
  // Length can decide alone: moving seconds 1, 11, 21 and 31 make a length of 31 with only four
  // moving seconds.
  return block_.length >= config_.wakeful_block_length_s ||
         block_.moving_seconds >= config_.wakeful_moving_seconds ||
         std::fabs(block_.before[0] - block_.after[0]) > limit ||
         std::fabs(block_.before[1] - block_.after[1]) > limit;
}

// The limit itself still counts as asleep: with 11, 11 wakeful seconds give 1 and 12 give 0.
void WakefulMovementCalculator::HandleWindowReady(const Window& window) {
  const SleepWakeMask mask{
      window.start_ns,
      static_cast<uint8_t>(window.wakeful_seconds <= config_.wakeful_seconds_limit ? 1 : 0)};
  if (mask_callback_) mask_callback_(mask);
}

// A held window is dropped without a mask.
void WakefulMovementCalculator::Reset() {
  warm_up_ = kWarmUpSeconds;
  for (auto& queue : angles_) queue.clear();
  window_ = {};
  held_.reset();
  block_ = {};
}

}  // namespace tarvix::device::algorithms::bqm
