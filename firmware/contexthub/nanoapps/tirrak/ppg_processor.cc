// The low-SpO2 nanoapp's PPG processing (see tirrak/ppg_processor.h).

#include "tirrak/ppg_processor.h"

#include <cmath>

#include "chre.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

// High-pass (AC) and low-pass (DC) cascades; the gains pass each band at
// unit gain.
constexpr float kAcA[6] = {-1.9218861f, 0.9371611f,  -1.8226949f,
                           0.8371816f,  -1.7699541f, 0.7840217f};
// Each pair with its leading 1 sums to 1 - 2 + 1 = 0, so a constant input gives no output.
constexpr float kAcB[6] = {-2, 1, -2, 1, -2, 1};
constexpr float kAcGain = 1.2750258f;
constexpr float kDcA[4] = {-1.9492160f, 0.9530699f, -1.8866096f, 0.8903397f};
constexpr float kDcB[4] = {2, 1, 2, 1};
// Product of both sections' gains for a constant input: 4 / 0.0038539, about 1038, times 4 /
// 0.0037301, about 1072.
constexpr float kDcGain = 1112983.25f;
// The first DC section's steady-state output for a unit input.
constexpr float kDcFirstSectionGain = 1072.3419f;

BiquadFilter<6> AcFilter() { return BiquadFilter<6>(kAcA, kAcB, kAcGain); }
BiquadFilter<4> DcFilter() { return BiquadFilter<4>(kDcA, kDcB, kDcGain); }

}  // namespace

// Keeps the sum over the last kBuckets finished buckets in a ring with one extra slot for the
// bucket being filled. The sum therefore moves only when a bucket is complete, not with each
// sample.
void SlidingWindowSum::AddSample(float x) {
  buckets_[index_] += x;
  if (++in_bucket_ < per_bucket_) return;
  if (full_buckets_ < kBuckets) ++full_buckets_;
  // Shift: the finished bucket joins, the one about to be reused leaves.
  const uint32_t next = (index_ + 1) % (kBuckets + 1);
  running_ += buckets_[index_] - buckets_[next];
  // Must follow the subtraction above; cleared earlier, the old bucket would stay in running_ for
  // good.
  buckets_[next] = 0;
  index_ = next;
  in_bucket_ = 0;
}

void SlidingWindowSum::Reset() {
  for (float& bucket : buckets_) bucket = 0;
  index_ = in_bucket_ = full_buckets_ = 0;
  running_ = 0;
}

void StreamingCorrelation::AddSample(float a, float b) {
  a_.AddSample(a);
  a2_.AddSample(a * a);
  b_.AddSample(b);
  b2_.AddSample(b * b);
  ab_.AddSample(a * b);
}

// Gives r squared with the sign of r, which needs no square root: r = -0.5 becomes -0.25. Absent
// until all five sums cover a full window.
std::optional<float> StreamingCorrelation::GetSignedCorrelationSquared() const {
  if (!a_.full() || !a2_.full() || !b_.full() || !b2_.full() || !ab_.full()) return std::nullopt;
  constexpr float n = static_cast<float>(SlidingWindowSum::kBuckets * kBucketSamples);
  const float ma = a_.sum() / n;
  const float mb = b_.sum() / n;
  // The sum of squared deviations, expanded so that running sums are enough. For samples 1 and 3:
  // 10 - 2 * 2 * 4 + 2 * 4 = 2.
  const float sa = a2_.sum() - 2 * ma * a_.sum() + n * ma * ma;
  const float sb = b2_.sum() - 2 * mb * b_.sum() + n * mb * mb;
  const float cov = ab_.sum() - mb * a_.sum() - ma * b_.sum() + n * ma * mb;
  // A flat signal has no spread to divide by, and rounding can even turn the product negative;
  // both count as uncorrelated.
  if (sa * sb < 0.0001f) return 0.0f;
  return cov * std::fabs(cov) / (sa * sb);
}

void StreamingCorrelation::Reset() {
  a_.Reset();
  a2_.Reset();
  b_.Reset();
  b2_.Reset();
  ab_.Reset();
}

// Green is the reference that red and infrared are each compared with.
void PpgQualityChecker::AddSample(float green_ac, float red_ac, float infrared_ac) {
  red_.AddSample(green_ac, red_ac);
  infrared_.AddSample(green_ac, infrared_ac);
}

// Call once per window, since each call adds to the histories and moves the bad streak. The first
// two bad windows in a row still pass and the third fails. A correlation that is still absent is
// not bad, and a window without a bad one ends the streak.
bool PpgQualityChecker::IsGoodQuality() {
  const std::optional<float> red = red_.GetSignedCorrelationSquared();
  const std::optional<float> infrared = infrared_.GetSignedCorrelationSquared();
  red_history_.kick_push(red);
  infrared_history_.kick_push(infrared);
  const bool bad = (red.has_value() && *red < kMinCorrelation) ||
                   (infrared.has_value() && *infrared < kMinCorrelation);
  if (!bad) {
    consecutive_bad_ = 0;
    return true;
  }
  ++consecutive_bad_;
  return consecutive_bad_ < 3;
}

void PpgQualityChecker::Reset() {
  red_.Reset();
  infrared_.Reset();
  red_history_.clear();
  infrared_history_.clear();
  consecutive_bad_ = 0;
}

PpgProcessor::PpgProcessor()
    : ac_{AcFilter(), AcFilter(), AcFilter()},
      dc_{DcFilter(), DcFilter(), DcFilter()},
      mean_filter_(DcFilter()) {}

// Divides by the LED current so that a brightness change doesn't look like a signal change. Green
// is doubled first: 100000 at current 10 gives 20000.
float PpgProcessor::Normalise(uint32_t channel, float value) const {
  const float scaled = channel == 0 ? 2 * value : value;
  // No LED current known yet: the value is taken as it is rather than
  // divided by zero.
  const float current = led_current_[channel];
  return current > 0 ? scaled / current : scaled;
}

// Seeds the filters as if the first value after a change had been there forever, so the jump to a
// new level causes no long transient. It has to run before the filters see that value.
void PpgProcessor::ResetFiltersIfNeeded(const float (&values)[kPpgChannels]) {
  for (uint32_t c = 0; c < kPpgChannels; ++c) {
    if (!reset_pending_[c]) continue;
    const float x = Normalise(c, values[c]);
    const float ac_in = x / kAcGain;
    // The remaining entries are zero, because a constant never gets past the first high-pass
    // section.
    const float ac_state[BiquadFilter<6>::kStateSize] = {ac_in, ac_in, ac_in};
    ac_[c].Reset(ac_state);
    // Levels at the input and after the first section: for x = 1112983.25, d0 is 1 and d1 about
    // 1038, which the second section brings back to x.
    const float d0 = x / kDcGain, d1 = x / kDcFirstSectionGain;
    const float dc_state[BiquadFilter<4>::kStateSize] = {d0, d0, d0, d1, d1, d1, x, x, x};
    dc_[c].Reset(dc_state);
    reset_pending_[c] = false;
  }
}

void PpgProcessor::OnLedCurrentUpdate(uint32_t channel, float current) {
  if (channel >= kPpgChannels) {
    PW_LOG_ERROR("Invalid channel: %u", static_cast<unsigned>(channel));
    return;
  }
  // A repeated current must not reseed the filter or restart the hold.
  if (current == led_current_[channel]) return;
  led_current_[channel] = current;
  reset_pending_[channel] = true;
  // Only green feeds the mean, so only its changes pause it. Another change during the hold starts
  // the count again.
  if (channel == static_cast<uint32_t>(PpgChannel::kGreen)) {
    hold_active_ = true;
    hold_count_ = 0;
  }
}

// Smooths the absolute green AC. After a green current change, kMeanHold samples are left out
// while mean_ keeps its old value and features still flow. The first kMeanWarmup filter outputs
// are then discarded before the mean becomes valid.
void PpgProcessor::CalculateGreenPpgAcMean(float ac) {
  if (hold_active_ && hold_count_ < kMeanHold) {
    ++hold_count_;
    return;
  }
  const float y = mean_filter_.Apply(std::fabs(ac));
  if (mean_warmup_ < kMeanWarmup) {
    ++mean_warmup_;
    return;
  }
  mean_valid_ = true;
  mean_ = y;
  hold_active_ = false;
}

void PpgProcessor::OnPpgSample(const PpgSample& sample) {
  const uint64_t t = sample.timestamp_ns;
  const float values[kPpgChannels] = {sample.green, sample.red, sample.infrared};
  ResetFiltersIfNeeded(values);

  // One clipping verdict per sample (any channel clipped), so that the
  // statistic counts clipped samples rather than flipping within one.
  bool clipped = false;
  for (const float v : values) {
    if (v <= -kClippingLimit) {
      PW_LOG_WARN("Ppg clipping: ppg value too low...");
      clipped = true;
    } else if (v >= kClippingLimit) {
      PW_LOG_WARN("Ppg clipping: ppg value too high...");
      clipped = true;
    }
  }
  UpdateQualityStats(clipping_, !clipped, t);
  if (clipped) window_failed_ = true;

  // Green has to come first: its DC, mean and validity are used for red and infrared of the same
  // sample. This also makes all queues start on the same sample and stay equally long.
  for (uint32_t c = 0; c < kPpgChannels; ++c) {
    const float v = values[c];
    raw_ptp_[c].AddToCurrentBucket(v);
    const float x = Normalise(c, v);
    raw_ppg_.PushBack(x);
    const float ac = ac_[c].Apply(x);
    float dc = dc_[c].Apply(x);
    if (dc == 0.0f) dc = 1.0f;
    if (c == 0) {
      CalculateGreenPpgAcMean(ac);
      if (mean_valid_) OnPerfusionUpdate(ac / dc, t);
      green_dc_ = dc;
    }
    if (!mean_valid_) continue;
    const float m = mean_ < 1e-8f ? 1.0f : mean_;
    // With AC 100, DC 8000, green DC 20000 and mean 200, this gives 0.0125 * 100 = 1.25, and the
    // plain AC feature is 0.5. For green the DCs cancel and both are the same.
    queues_[kNormGreen + c].push((ac / dc) * (green_dc_ / m));
    queues_[kAcGreen + c].push(ac / m);
    if (c > 0) queues_[kDcRed + c - 1].push(dc / green_dc_);
  }

  bool rate_ok = true;
  if (previous_time_.has_value()) {
    // Unsigned, so a timestamp that goes backwards wraps to a huge delta and counts as too slow.
    const uint64_t delta = t - *previous_time_;
    if (delta > kMaxSampleDeltaNs) {
      PW_LOG_WARN("PPG sampling rate is too slow: %llu", static_cast<unsigned long long>(delta));
      rate_ok = false;
    } else if (delta < kMinSampleDeltaNs) {
      PW_LOG_WARN("PPG sampling rate is too fast: %llu", static_cast<unsigned long long>(delta));
      rate_ok = false;
    }
  }
  previous_time_ = t;
  UpdateQualityStats(sampling_rate_, rate_ok, t);
  if (!rate_ok) window_failed_ = true;

  if (!queues_[kAcGreen].empty()) {
    checker_.AddSample(queues_[kAcGreen].back(), queues_[kAcRed].back(),
                       queues_[kAcInfrared].back());
  }
  DeliverPpgSamplesIfReadyToCompute(t);
}

// Runs after each sample but acts only once all queues are full, then judges the window and starts
// an empty one. All checks update their statistics even when another has already failed.
void PpgProcessor::DeliverPpgSamplesIfReadyToCompute(uint64_t t_ns) {
  for (const FeatureQueue& queue : queues_) {
    if (!queue.full()) return;
  }
  const bool good = checker_.IsGoodQuality();
  UpdateQualityStats(signal_quality_, good, t_ns);
  bool variable = true;
  for (const SlidingWindowPtp<1>& ptp : raw_ptp_) {
    const std::optional<float> range = ptp.Get();
    // Tested on raw values, before LED scaling; a range that is not available counts as flat.
    if (!range.has_value() || *range < 1.0f) variable = false;
  }
  if (!variable) PW_LOG_INFO("PPG data not variable enough");
  UpdateQualityStats(variability_, variable, t_ns);

  if (!window_failed_ && variable && good) {
    if (listener_ != nullptr) listener_->OnWindowReady(queues_);
  } else {
    if (IsVerboseLoggingEnabled()) PW_LOG_INFO("PPG quality check failed...skipping ML run");
    if (listener_ != nullptr) listener_->OnQualityFailed();
  }
  // The listener got these queues by reference and has to finish with them before returning. The
  // checker is not reset, as its correlation spans several windows.
  for (FeatureQueue& queue : queues_) queue.clear();
  window_failed_ = false;
  for (SlidingWindowPtp<1>& ptp : raw_ptp_) ptp.Reset();
}

void PpgProcessor::OnPerfusionUpdate(float perfusion, uint64_t t_ns) {
  if (perfusion_start_ == 0) perfusion_start_ = t_ns;
  // Closes elapsed buckets first, so that the new value lands in the bucket of its own time.
  FlushPerfusionBuffer(t_ns);
  perfusion_sum_ += std::fabs(perfusion);
  ++perfusion_count_;
}

// With 20 s buckets, a 45 s gap closes two: the first gets the mean, the second -1 for no data,
// and the start moves on by 40 s. A start of 0 means no bucket is open.
void PpgProcessor::FlushPerfusionBuffer(uint64_t t_ns) {
  if (perfusion_start_ == 0) return;
  const uint64_t gap = t_ns > perfusion_start_ ? t_ns - perfusion_start_ : perfusion_start_ - t_ns;
  const uint64_t buckets = gap / kPerfusionBucketNs;
  if (buckets > kMaxPerfusionGapBuckets) {
    perfusion_start_ = 0;
    perfusion_sum_ = 0;
    perfusion_count_ = 0;
    perfusion_history_.clear();
    return;
  }
  for (uint64_t i = 0; i < buckets; ++i) {
    perfusion_history_.kick_push(
        perfusion_count_ == 0 ? -1.0f : perfusion_sum_ / static_cast<float>(perfusion_count_));
    perfusion_sum_ = 0;
    perfusion_count_ = 0;
    perfusion_start_ += kPerfusionBucketNs;
  }
}

// Restarts the mean, its warm-up and the current window; filters are reseeded by the next sample.
// LED currents, perfusion history and quality statistics are kept.
void PpgProcessor::OnReset() {
  for (bool& pending : reset_pending_) pending = true;
  mean_filter_.Reset();
  mean_valid_ = false;
  mean_ = 0;
  mean_warmup_ = 0;
  hold_count_ = 0;
  hold_active_ = false;
  for (FeatureQueue& queue : queues_) queue.clear();
  checker_.Reset();
  window_failed_ = false;
  for (SlidingWindowPtp<1>& ptp : raw_ptp_) ptp.Reset();
}

void PpgProcessor::ResetQualityCheckStats(uint64_t now_ns) {
  for (QualityCheckStats* stats : stats_list_) stats->failures = 0;
  ResetDurationHistories(stats_list_, kStatsCount);
  // Restarts the running durations at now_ns, so the first one recorded afterwards doesn't include
  // time from before the reset.
  SetInitialTimes(stats_list_, kStatsCount, now_ns);
}

void PpgProcessor::HandleDebugDump() const {
  chreDebugDumpLog("LED currents: %f %f %f\n", static_cast<double>(led_current_[0]),
                   static_cast<double>(led_current_[1]), static_cast<double>(led_current_[2]));
  for (uint32_t i = 0; i < kFeatureQueues; ++i) {
    chreDebugDumpLog("Queue %u size: %u\n", static_cast<unsigned>(i),
                     static_cast<unsigned>(queues_[i].size()));
  }
  chreDebugDumpLog("Most recent mean absolute green PPG AC component: %f\n",
                   static_cast<double>(mean_));
}

}  // namespace chre::tirrak
