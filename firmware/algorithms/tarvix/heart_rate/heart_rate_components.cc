// Pairs each optical sample with accelerometer values, filters every channel into two signals,
// fills fixed-size windows for a model, and turns the model's scores into a heart rate, a
// confidence and operating-mode requests. An aligner emits one combined sample per accepted PPG
// sample; the pre-processor appends one row for it and hands the buffer to a callback when it is
// full. Scores then go through the weighted average, and the smoother and mode handler work on
// values of that kind. Nearly all the steps keep running state, so samples must arrive in time
// order.
#define PW_LOG_MODULE_NAME "[Heartrate]"

#include "tarvix/research/heart_rate/heart_rate_components.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace tarvix::research::sensor_algorithms {
namespace {

// Rounding can push the products of (1 - x * x) terms slightly below zero; those give 0 here
// instead of NaN. A NaN argument also gives 0, because the comparison fails.
float SafeSqrt(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }

}  // namespace

// Two neighbouring channels share one controller path, so channels 8 and 9 both read tx[4]. Both
// outputs are zeroed first, so a caller that ignores a false result still works with defined
// values.
bool GetPpgValue(PpgChannel channel, const MultiPathPpgData& data, float& value, float& tx) {
  value = 0.0f;
  tx = 0.0f;
  if (channel >= kNumPpgChannels) return false;
  const size_t path = channel / 2;
  if (!data.ppg.valid[channel] || !data.controller.valid[path]) return false;
  value = data.ppg.values[channel];
  tx = data.controller.tx[path];
  return true;
}

// --- AccelToPpgAligner ----------------------------------------------------

void AccelToPpgAligner::AddAccelerometerSample(int64_t ts, float x, float y, float z) {
  sums_[0] += x;
  sums_[1] += y;
  sums_[2] += z;
  ++count_;
  last_accel_ns_ = ts;
}

void AccelToPpgAligner::AddPpgControllerData(int64_t, const PpgControllerData& controller) {
  controller_ = controller;
}

// Pairs the sample with the mean of the accelerometer values gathered since the last emitted one:
// x values 1 and 3 give 2. A sample without a valid channel returns early and leaves the sums for
// the next one.
void AccelToPpgAligner::AddPpgSample(int64_t ts, const PpgSampleData& ppg) {
  if (std::none_of(ppg.valid.begin(), ppg.valid.end(), [](bool v) { return v; })) {
    Log(ts, HeartRateEvent::kMissingPpgFields);
    return;
  }
  // Missing controller data is only logged here; the sample goes on with a default-constructed
  // controller.
  if (!controller_) Log(ts, HeartRateEvent::kMissingPpgTx);
  if (count_ > 0 && last_accel_ns_ && ts - *last_accel_ns_ <= kMaxAccelAgeNs) {
    const float n = static_cast<float>(count_);
    MultiPathPpgData data{ppg, controller_.value_or(PpgControllerData{})};
    const float x = sums_[0] / n, y = sums_[1] / n, z = sums_[2] / n;
    sums_ = {};
    count_ = 0;
    Emit(ts, data, x, y, z);
    return;
  }
  PW_LOG_WARN("Dropping Ppg sample without accel samples, ppg t=%llu accel t=%llu",
              static_cast<unsigned long long>(ts),
              static_cast<unsigned long long>(last_accel_ns_.value_or(0)));
  Log(ts, HeartRateEvent::kDiscardedPpgSample);
  // The gathered values are too old for later samples as well, so the average starts afresh.
  last_accel_ns_.reset();
  sums_ = {};
  count_ = 0;
}

void AccelToPpgAligner::Reset() {
  sums_ = {};
  count_ = 0;
  last_accel_ns_.reset();
  controller_.reset();
}

// --- LinearInterpolationAligner ---------------------------------------------

void LinearInterpolationAligner::AddAccelerometerSample(int64_t ts, float x, float y, float z) {
  if (accel_.full()) accel_.pop_front();
  accel_.push_back({ts, x, y, z});
  Output();
}

void LinearInterpolationAligner::AddPpgControllerData(int64_t ts,
                                                      const PpgControllerData& controller) {
  controller_ = controller;
  // Samples up to the last output have already left with the earlier controller data and can't be
  // corrected; queued ones can, in the loop below.
  if (last_output_ns_ && ts <= *last_output_ns_) Log(ts, HeartRateEvent::kStalePpgTxUsed);
  for (Ppg& record : ppg_) {
    if (record.ts >= ts) {
      record.data.controller = controller;
      Log(record.ts, HeartRateEvent::kOverwrittenPpgTx);
    }
  }
}

// Unlike the averaging aligner, this one drops samples until controller data has arrived. The
// controller is copied into the queue entry, so later data changes only entries at or after its
// own timestamp.
void LinearInterpolationAligner::AddPpgSample(int64_t ts, const PpgSampleData& ppg) {
  if (!controller_) {
    Log(ts, HeartRateEvent::kMissingPpgTx);
    return;
  }
  if (ppg_.full()) ppg_.pop_front();
  ppg_.push_back({ts, {ppg, *controller_}});
  Output();
}

void LinearInterpolationAligner::Output() {
  while (!ppg_.empty()) {
    // Accelerometer entries are discarded until the front one is the newest at or before t. That
    // one must stay, as it is the left end of the interpolation.
    const int64_t t = ppg_.front().ts;
    while (accel_.size() >= 2 && accel_[1].ts <= t) accel_.pop_front();
    size_t at = 0;
    while (at < accel_.size() && accel_[at].ts < t) ++at;
    if (at == accel_.size()) return;  // wait for a later accelerometer sample
    // Everything held is later than t, so there is no left neighbour, and with ordered input none
    // will come.
    if (at == 0 && accel_[0].ts > t) {
      Log(t, HeartRateEvent::kDiscardedPpgSample);
      ppg_.pop_front();
      continue;
    }
    float x = accel_[at].x, y = accel_[at].y, z = accel_[at].z;
    if (accel_[at].ts != t) {
      const Accel& a = accel_[at - 1];
      const Accel& b = accel_[at];
      // Here at is at least 1, since an earlier or exact first entry was handled above. For values
      // 1 at time 100 and 5 at time 140, t = 130 gives w = 0.75 and a result of 4.
      const float w = static_cast<float>(t - a.ts) / static_cast<float>(b.ts - a.ts);
      x = a.x + w * (b.x - a.x);
      y = a.y + w * (b.y - a.y);
      z = a.z + w * (b.z - a.z);
    }
    Emit(t, ppg_.front().data, x, y, z);
    last_output_ns_ = t;
    ppg_.pop_front();
  }
}

void LinearInterpolationAligner::Reset() {
  accel_.clear();
  ppg_.clear();
  controller_.reset();
  last_output_ns_.reset();
}

// --- FastNlrls -------------------------------------------------------------

void FastNlrls::Reset() {
  delta_k_ = {};
  rho_ = {};
  b_ = {};
  // The energies start from delta_ rather than zero, so the divisions by their square roots are
  // defined even when the first inputs are zero.
  eq_ = delta_;
  ep_ = delta_ / lambda_;
}

// Adaptive lattice filter that removes from p what can be predicted from q and its recent past.
// Both inputs are first divided by the root of their decaying energy, which already includes the
// current sample, so f and e start within -1 to 1 as the square-root terms require.
float FastNlrls::RunFastNlrls(float p, float q) {
  eq_ = lambda_ * eq_ + q * q;
  ep_ = lambda_ * ep_ + p * p;
  float f = q / std::sqrt(eq_);
  float e = p / std::sqrt(ep_);
  // Each stage needs the backward errors of the previous call, while the loop overwrites b_ with
  // the current ones.
  const std::array<float, kStages> previous = b_;
  b_[0] = f;
  for (size_t k = 0; k + 1 < kStages; ++k) {
    const float bo = previous[k];
    const float bn = b_[k];
    delta_k_[k] = f * bo + delta_k_[k] * SafeSqrt((1.0f - f * f) * (1.0f - bo * bo));
    b_[k + 1] =
        Div(bo - delta_k_[k] * f, SafeSqrt((1.0f - f * f) * (1.0f - delta_k_[k] * delta_k_[k])));
    const float next_f =
        Div(f - delta_k_[k] * bo, SafeSqrt((1.0f - bo * bo) * (1.0f - delta_k_[k] * delta_k_[k])));
    rho_[k] = e * bn + rho_[k] * SafeSqrt((1.0f - e * e) * (1.0f - bn * bn));
    e = Div(e - rho_[k] * bn, SafeSqrt((1.0f - rho_[k] * rho_[k]) * (1.0f - bn * bn)));
    f = next_f;
  }
  // The last stage only corrects e; there is no further stage for which to prepare f or b_.
  const size_t last = kStages - 1;
  const float bn = b_[last];
  rho_[last] = e * bn + rho_[last] * SafeSqrt((1.0f - e * e) * (1.0f - bn * bn));
  e = Div(e - rho_[last] * bn, SafeSqrt((1.0f - rho_[last] * rho_[last]) * (1.0f - bn * bn)));
  // Undoes the normalisation, which puts the result back on the scale of p.
  return e * std::sqrt(ep_);
}

// Adds to out, so the caller must initialise it. A sum that isn't finite would otherwise leave its
// trace in the recursive state; the reset gives up the adaptation so that later samples can
// recover.
void FastNlrls::FilterSumOut(const float* primary, const float* reference, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[i] += RunFastNlrls(primary[i], reference[i]);
    if (!std::isfinite(out[i])) {
      Reset();
      out[i] = 0.0f;
    }
  }
}

// --- PreprocessV5 ----------------------------------------------------------

namespace heart_rate::platform {

PreprocessV5::PreprocessV5() { band_pass_.SetCoeffs(kButterworthCoeffs25Hz); }

void PreprocessV5::Proc(const float* value, const float* tx, const float* reference, const float*,
                        const float*, float* out1, float* out2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // A non-finite value would stay in the recursive filters' state, so it enters as 0. Otherwise
    // the reading is scaled by its transmit value, 1000 at tx 2 becoming 500, unless tx is too
    // small to divide by.
    if (!std::isfinite(value[i])) {
      out1[i] = 0.0f;
    } else {
      out1[i] = tx[i] > 0.001f ? value[i] / tx[i] : value[i];
    }
  }
  dc_.Filter(out1, out1, n);
  band_pass_.Filter(out1, out1, n);
  for (size_t i = 0; i < n; ++i) out2[i] = 0.0f;
  // Must run before norm1_, which overwrites out1 in place: the canceller takes the filtered
  // signal, not the normalised one.
  canceller_.FilterSumOut(out1, reference, out2, n);
  norm1_.Normalize(out1, out1, n);
  norm2_.Normalize(out2, out2, n);
}

}  // namespace heart_rate::platform

// --- Pre-processor ---------------------------------------------------------

HeartrateMorrowlitPreprocessorConfiguration GetModelConfig(int heart_rate_version) {
  HeartrateMorrowlitPreprocessorConfiguration config;
  config.channels.fill(kNoChannel);
  if (heart_rate_version >= 3 && heart_rate_version <= 10) {
    config.num_channels = 10;
    constexpr PpgChannel kOrder[] = {8, 9, 0, 1, 4, 5, 6, 7, 2, 3};
    std::copy(std::begin(kOrder), std::end(kOrder), config.channels.begin());
  } else if (heart_rate_version == 0 || heart_rate_version == 1) {
    config.num_channels = 1;
    config.channels[0] = 8;
  } else {
    config.num_channels = 8;
    config.channels[0] = 8;
    config.channels[1] = 9;
  }
  return config;
}

HeartrateMorrowlitPreProcessor::HeartrateMorrowlitPreProcessor(
    const HeartrateMorrowlitPreprocessorConfiguration& config)
    : config_(config) {
  // The row loop indexes config_.channels, channels_ and delay_ up to kNumPpgChannels, so a
  // configuration with another count stops the program here.
  PW_CHECK_INT_EQ(config_.num_channels, static_cast<int>(kNumPpgChannels));
}

void HeartrateMorrowlitPreProcessor::Reset() {
  count_ = 0;
  workout_ = false;
}

// Feeds zeros through the channel filters only; the window buffer, the availability flags and the
// delays stay as they are.
void HeartrateMorrowlitPreProcessor::WarmUp(int count) {
  const float zero = 0.0f;
  float out1 = 0.0f, out2 = 0.0f;
  for (int i = 0; i < count; ++i) {
    for (auto& channel : channels_)
      channel.Proc(&zero, &zero, &zero, &zero, &zero, &out1, &out2, 1);
  }
}

void HeartrateMorrowlitPreProcessor::AddAlignedAccelAndPpgSample(int64_t ts,
                                                                 const MultiPathPpgData& data,
                                                                 float x, float y, float z) {
  // If this sample yields no row, count_ stays 0 and the next sample sets the window's timestamp
  // again.
  if (count_ == 0) window_ts_ = ts;
  if (config_.low_pass_accel_in_workouts && workout_) accel_low_pass_.Filter(&x, &x, 1);
  std::array<bool, kNumPpgChannels> kept{};
  std::array<bool, kNumPpgChannels> available{};
  outputs_.clear();
  for (size_t i = 0; i < kNumPpgChannels; ++i) {
    const PpgChannel channel = config_.channels[i];
    float value = 0.0f, tx = 0.0f;
    available[i] = GetPpgValue(channel, data, value, tx);
    if (config_.low_pass_ppg_in_workouts && workout_) ppg_low_pass_[i].Filter(&value, &value, 1);
    // Any change of availability, loss included, restarts the delay. The first sample is exempt,
    // as there is nothing to compare it with.
    if (available[i] != previously_available_[i] && !first_sample_) {
      delay_[i] = kChannelDelaySamples;
      PW_LOG_INFO("Maximum channel delay instituted for channel %d.", static_cast<int>(channel));
    }
    previously_available_[i] = available[i];
    if (!available[i]) continue;
    float out1 = 0.0f, out2 = 0.0f;
    channels_[i].Proc(&value, &tx, &x, &y, &z, &out1, &out2, 1);
    // The channel has already been processed above, so its filters settle while its output is
    // withheld. The countdown moves only on samples where the channel is available, and the sample
    // that brings it to 0 is used.
    if (delay_[i] > 0) {
      if (--delay_[i] != 0) continue;
      PW_LOG_INFO("Channel delay has ended for channel % d.", static_cast<int>(channel));
    }
    outputs_.push_back(out1);
    outputs_.push_back(out2);
    kept[i] = true;
  }
  first_sample_ = false;
  // Besides saving a row without data, this return keeps the modulo by outputs_.size() below from
  // dividing by zero.
  if (outputs_.empty()) {
    PW_LOG_ERROR("Morrowlit HR: No PPG channels were available at time %lld.",
                 static_cast<long long>(ts));
    return;
  }
  size_t next_kept = 0;
  size_t fill = 0;
  auto append = [this](float v) {
    if (count_ < kInputFloats) buffer_[count_++] = v;
  };
  for (size_t i = 0; i < kNumPpgChannels; ++i) {
    if (kept[i]) {
      append(outputs_[next_kept++]);
      append(outputs_[next_kept++]);
    } else {
      // A row always has the same length, so a missing channel borrows the output pair of a kept
      // one, taking them in turn. With two kept channels fill runs 0, 2, 0.
      append(outputs_[fill % outputs_.size()]);
      append(outputs_[(fill + 1) % outputs_.size()]);
      fill = (fill + 2) % outputs_.size();
    }
  }
  append(x);
  append(y);
  append(z);
  outputs_.clear();
  if (count_ == kInputFloats) {
    // The buffer is refilled from the start afterwards, so a callback that needs the values later
    // must copy them.
    if (callback_) callback_(window_ts_, static_cast<uint32_t>(kInputFloats), buffer_.data());
    count_ = 0;
  }
}

// --- Post-processing -------------------------------------------------------

bool ComputeWeightedAverageHeartRateAndConfidence(int version, std::span<const float> scores,
                                                  float& bpm, uint8_t& confidence) {
  // An unknown version leaves bpm and confidence untouched.
  if (version < 0 || version > 2) return false;
  float largest = scores.empty() ? 0.0f : *std::max_element(scores.begin(), scores.end());
  if (version == 1) {
    float result = 31.0f;
    if (!scores.empty()) {
      float sum = 0.0f;
      // Subtracting the largest score keeps every exponent at or below 0, so the softmax sum can't
      // overflow for finite scores.
      for (float s : scores) sum += std::exp(s - largest);
      const float lse = largest + std::log(sum);
      result = 0.0f;
      for (size_t i = 0; i < scores.size(); ++i) {
        result += std::exp(scores[i] - lse) * 2.0f * static_cast<float>(i);
      }
      result += 31.0f;
    }
    bpm = result;
  } else {
    float weighted = 0.0f, total = 0.0f;
    for (size_t i = 0; i < scores.size(); ++i) {
      weighted += scores[i] * 2.0f * static_cast<float>(i);
      total += scores[i];
    }
    // Bins are 2 bpm apart. Scores of 0.5 in bins 10 and 30 give (10 + 30) / 1 + 31 = 71 for
    // version 2; without any score only the offset remains.
    bpm = (total != 0.0f ? weighted / total : 0.0f) + (version == 2 ? 31.0f : 30.0f);
  }
  confidence = largest >= 0.15f ? 4 : largest >= 0.1f ? 3 : 2;
  return true;
}

float HeartRateSmoother::SmoothValue(float x) {
  if (calls_ == 0) {
    e1_ = x;
    e2_ = x;
  } else {
    e1_ = 0.8f * e1_ + 0.2f * x;
    e2_ = 0.8f * e2_ + 0.2f * e1_;
  }
  ring_[index_] = x;
  index_ = (index_ + 1) % ring_.size();
  // The averages above are updated from the first call on, so they are already settled when the
  // ring is full and they may be used.
  if (++calls_ <= ring_.size()) return x;
  std::array<float, 9> diffs{};
  float mean = 0.0f;
  for (size_t k = 0; k < diffs.size(); ++k) {
    diffs[k] = ring_[k + 1] - ring_[k];
    mean += diffs[k];
  }
  mean /= static_cast<float>(diffs.size());
  float variance = 0.0f;
  for (float d : diffs) variance += (d - mean) * (d - mean);
  variance /= static_cast<float>(diffs.size());
  // Alternating 60 and 90 gives differences of +30 and -30, a deviation of about 30, so the double
  // exponential estimate replaces the value.
  return std::sqrt(variance) > 4.0f ? 2.0f * e1_ - e2_ : x;
}

// --- Op-mode handler -------------------------------------------------------

void DynamicOpModeHandler::ProcessHeartRateData(int64_t ts, float bpm, uint8_t confidence) {
  last_hr_ts_ = ts;
  // Low confidence breaks both streaks and also returns before the cool-down is counted down.
  if (confidence <= 3) {
    elevated_count_ = 0;
    lowered_count_ = 0;
    return;
  }
  bool raise = false, lower = false;
  if (bpm < kElevatedBpm) {
    elevated_count_ = 0;
    // Tested before the increment, so the 45th low value in a row asks for the lowered mode;
    // likewise the 5th high one below asks for the elevated mode.
    lower = lowered_count_ > 43;
    ++lowered_count_;
  } else {
    lowered_count_ = 0;
    raise = elevated_count_ > 3;
    ++elevated_count_;
  }
  // Streaks have been counted above even during the cool-down, so a request can follow on the
  // first sample after it.
  if (cool_down_ > 0) {
    --cool_down_;
    return;
  }
  if (workout_) {
    Request(OpMode::kElevated, OpSwitchReason::kWorkout);
  } else if (raise) {
    Request(OpMode::kElevated, OpSwitchReason::kHeartRateLevel);
  } else if (lower) {
    Request(OpMode::kLowered, OpSwitchReason::kHeartRateLevel);
  }
}

void DynamicOpModeHandler::ProcessWorkoutState(bool active) {
  const bool ended = workout_ && !active;
  workout_ = active;
  // The end of a workout cancels the cool-down so that the mode can change at once. A start during
  // a cool-down is only remembered in workout_, and a later confident heart-rate sample makes the
  // request.
  if (ended) {
    cool_down_ = 0;
  } else if (cool_down_ > 0) {
    --cool_down_;
    return;
  }
  if (active) {
    // The counts already include their latest sample here, so > 4 and > 44 match the 5th and 45th
    // values used above.
    Request(OpMode::kElevated, OpSwitchReason::kWorkout);
  } else if (elevated_count_ > 4) {
    Request(OpMode::kElevated, OpSwitchReason::kHeartRateLevel);
  } else if (lowered_count_ > 44) {
    Request(OpMode::kLowered, OpSwitchReason::kHeartRateLevel);
  } else if (ended) {
    // Without a streak either way, the end of a workout falls back to the lowered mode.
    Request(OpMode::kLowered, OpSwitchReason::kHeartRateLevel);
  }
}

void DynamicOpModeHandler::Request(OpMode mode, OpSwitchReason reason) {
  // Without a callback nothing is recorded, so current_ doesn't claim a mode nobody was asked for.
  if ((current_ && *current_ == mode) || !callback_) return;
  // Logged before current_ changes, because the log needs the previous mode.
  LogOpChangeRequest(current_, mode, reason);
  current_ = mode;
  cool_down_ = kCoolDownSamples;
  callback_(mode);
}

void DynamicOpModeHandler::LogOpChangeRequest(std::optional<OpMode> previous, OpMode mode,
                                              OpSwitchReason reason) {
  if (previous && atoms_) {
    const int64_t values[] = {static_cast<int64_t>(*previous), static_cast<int64_t>(mode),
                              static_cast<int64_t>(reason)};
    atoms_(100200, values);
    // Both times come from heart-rate samples, in nanoseconds; a second request within 20 seconds,
    // inclusive, is reported additionally.
    if (last_request_ts_ && last_hr_ts_ - *last_request_ts_ < 20'000'000'001) {
      atoms_(100205, values);
    }
  }
  last_request_ts_ = last_hr_ts_;
  PW_LOG_INFO(
      "Op Mode Handler - is_workout_active: %hhd, elevated_bpm_count: %hhd, lowered_bpm_count: "
      "%hhd",
      static_cast<signed char>(workout_), static_cast<signed char>(elevated_count_),
      static_cast<signed char>(lowered_count_));
  PW_LOG_INFO("Op-mode category %hhd being requested for reason %hhd.",
              static_cast<signed char>(mode), static_cast<signed char>(reason));
  // The reason is checked before the mode. The fallback after a workout carries the heart-rate
  // reason, so it counts as a lowered request.
  if (reason == OpSwitchReason::kWorkout) {
    ++workout_requests_;
  } else if (mode == OpMode::kLowered) {
    ++lowered_requests_;
  } else {
    ++elevated_requests_;
  }
}

}  // namespace tarvix::research::sensor_algorithms
