// The low-SpO2 nanoapp's gates (see tirrak/gating.h).

#include "tirrak/gating.h"

#include <algorithm>
#include <cmath>

#include "chre.h"
#include "nanoapps/common/helpers.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

constexpr float kGravity = 9.81f;
constexpr float kMaxAbsoluteG = 15.95f;
constexpr float kMaxRawPtpG = 32.0f;
constexpr uint64_t kSecondNs = 1'000'000'000ull;
// Length of one entry group in the accelerometer history: a high and a low for each of three axes.
constexpr uint64_t kHistoryBucketNs = 30 * kSecondNs;

template <typename T, size_t N>
void Append(chre::ArrayQueue<T, N>& queue, const T& value) {
  // On a full queue kick_push drops the oldest element, so the histories keep the newest values.
  queue.kick_push(value);
}

}  // namespace

bool AccelManager::HandleEvent(uint16_t type, const void* data, uint64_t /*now_ns*/) {
  if (type != kAccelDataEvent || data == nullptr) return false;
  const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
  // The motion check gets the whole batch first and applies none of the filtering by interval done
  // below; it ignores the batch unless it is active.
  motion_.HandleAccelData(batch);
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    const float xyz[3] = {batch.readings[i].values[0], batch.readings[i].values[1],
                          batch.readings[i].values[2]};
    HandleAccelData(xyz, t);
  }
  return true;
}

// Takes one sample through the history, the quality checks, the high-pass filter and the stillness
// window. The window is judged before the sample is added, so a window's result comes with the
// first sample of the next.
void AccelManager::HandleAccelData(const float (&xyz)[3], uint64_t t) {
  // Drops samples that come too soon, repeat a time or go backwards. They leave last_accepted_
  // alone, so the next interval is still measured from the last sample used.
  if (last_accepted_.has_value() && t <= *last_accepted_ + kMinDeltaNs) return;

  // A new bucket appends six values, high and low for x, y and z, both starting at this sample.
  // Reset clears history_bucket_, so the first sample after it also opens a bucket.
  if (!history_bucket_.has_value() || t > *history_bucket_ + kHistoryBucketNs) {
    history_bucket_ = t;
    for (uint32_t a = 0; a < 3; ++a) {
      Append(history_, xyz[a]);
      Append(history_, xyz[a]);
    }
  }
  // The current bucket is the last six values: the high of axis a is at base + 2a and its low
  // right after it. A bucket has been opened by now, so the subtraction can't wrap.
  const size_t base = history_.size() - 6;
  for (uint32_t a = 0; a < 3; ++a) {
    float& high = history_[base + 2 * a];
    float& low = history_[base + 2 * a + 1];
    high = std::max(high, xyz[a]);
    low = std::min(low, xyz[a]);
  }

  if (last_accepted_.has_value()) {
    const uint64_t delta = t - *last_accepted_;
    const bool ok = delta >= kMinDeltaNs && delta <= kMaxDeltaNs;
    if (!ok) {
      PW_LOG_WARN("Accel timestamp delta check failed with timestamp delta %llu",
                  static_cast<unsigned long long>(delta));
      // The flag stays set until the window is judged, so one bad sample makes the whole window
      // count as not still.
      window_failed_ = true;
    }
    UpdateQualityStats(sampling_rate_, ok, t);
  }
  bool absolute_ok = true;
  // The limit holds per axis, at about 156.5 m/s². A NaN fails the comparison and so the check.
  for (const float v : xyz) absolute_ok = absolute_ok && std::fabs(v) / kGravity <= kMaxAbsoluteG;
  if (!absolute_ok) {
    PW_LOG_WARN("Accel absolute value check failed with raw accel %f, %f, %f",
                static_cast<double>(xyz[0]), static_cast<double>(xyz[1]),
                static_cast<double>(xyz[2]));
    window_failed_ = true;
  }
  UpdateQualityStats(absolute_value_, absolute_ok, t);

  std::array<float, 3> filtered{};
  // Seeding the previous raw value with the sample itself makes the first filtered output 0, so
  // gravity doesn't appear as a step.
  if (!previous_raw_.has_value()) {
    previous_raw_ = std::array<float, 3>{xyz[0], xyz[1], xyz[2]};
    previous_filtered_ = std::array<float, 3>{0, 0, 0};
  }
  for (uint32_t a = 0; a < 3; ++a) {
    // A first-order high-pass: a constant input such as gravity cancels out, and a step of 1 gives
    // 1, then 0.85, then 0.7225.
    filtered[a] = 0.85f * (*previous_filtered_)[a] + xyz[a] - (*previous_raw_)[a];
  }
  previous_raw_ = std::array<float, 3>{xyz[0], xyz[1], xyz[2]};
  previous_filtered_ = filtered;

  if (!window_open_) {
    window_open_ = true;
    window_start_ = t;
  } else if (t >= window_start_ + kWindowNs) {
    // The buckets hold the samples before this one. The ranges of the three axes are added up, and
    // an axis without a range makes the sum unusable.
    float raw_sum = 0;
    bool raw_full = true;
    float filtered_sum = 0;
    bool filtered_full = true;
    for (uint32_t a = 0; a < 3; ++a) {
      const std::optional<float> r = raw_[a].Get(), f = filtered_[a].Get();
      raw_full = raw_full && r.has_value();
      filtered_full = filtered_full && f.has_value();
      raw_sum += r.value_or(0);
      filtered_sum += f.value_or(0);
    }
    if (raw_full) {
      const float raw_g = raw_sum / kGravity;
      // A sum of 0 means that no axis changed at all during the window, which fails just like a
      // range too large. This has to run before the debouncer reads window_failed_.
      const bool ok = raw_g > 0 && raw_g < kMaxRawPtpG;
      if (!ok) {
        PW_LOG_WARN("Accel PTP check failed with raw PTP %f", static_cast<double>(raw_g));
        window_failed_ = true;
      }
      UpdateQualityStats(ptp_, ok, t);
    }
    if (filtered_full) {
      const float p = filtered_sum / kGravity;
      // A failed window is fed in as movement, however small its filtered range. The callback
      // follows only when the debounced result differs from the gate last sent.
      debouncer_.Input(!window_failed_ && p < kStillPtpG);
      if (debouncer_.GetDebouncedOutput() != gate_sent_) {
        SendGatingUpdate(t, p, debouncer_.GetDebouncedOutput());
      }
      if (IsVerboseLoggingEnabled()) {
        PW_LOG_INFO("Accel gating ran with calculated PTP %f and threshold %f",
                    static_cast<double>(p), static_cast<double>(kStillPtpG));
      }
    }
    // The new window starts at this sample, not at the old start plus kWindowNs, so a gap in the
    // data doesn't cause a run of empty windows. A rate or absolute-value failure of this sample
    // has counted against the window just closed.
    window_start_ = t;
    window_failed_ = false;
    for (uint32_t a = 0; a < 3; ++a) {
      raw_[a].Reset();
      filtered_[a].Reset();
    }
  }
  for (uint32_t a = 0; a < 3; ++a) {
    raw_[a].AddToCurrentBucket(xyz[a]);
    filtered_[a].AddToCurrentBucket(filtered[a]);
  }
  // Set last, because the interval check above needs the previous time.
  last_accepted_ = t;
}

// Stores how long the previous gate state lasted, then the new state. The fields are set before
// the callback, so a receiver that asks for the gate sees the new value. The first send has no
// earlier state to time.
void AccelManager::SendGatingUpdate(uint64_t t_ns, float ptp, bool output) {
  if (gate_ever_sent_) gate_history_.PushBack(t_ns - gate_time_);
  gate_ever_sent_ = true;
  gate_sent_ = output;
  gate_ptp_ = ptp;
  gate_time_ = t_ns;
  gating_.GatingUpdateCallback(GatingUpdateType::kAccelerometer);
}

bool AccelManager::IsReceivingData(uint64_t now_ns) const {
  // Adding to the older time avoids an unsigned wrap if now_ns lies before the last sample.
  return last_accepted_.has_value() && now_ns <= *last_accepted_ + 5'120'000'000ull;
}

// Closes the gate and notifies even if it was closed already. The next sample is accepted without
// an interval check and seeds the filter again. The debouncer, history_ and gate_history_ are not
// cleared here.
void AccelManager::Reset() {
  for (uint32_t a = 0; a < 3; ++a) {
    raw_[a].Reset();
    filtered_[a].Reset();
  }
  window_open_ = false;
  window_start_ = 0;
  window_failed_ = false;
  previous_raw_.reset();
  previous_filtered_.reset();
  last_accepted_.reset();
  gate_sent_ = false;
  history_bucket_.reset();
  gating_.GatingUpdateCallback(GatingUpdateType::kAccelerometer);
}

void AccelManager::ResetQualityCheckStats(uint64_t now_ns) {
  for (QualityCheckStats* stats : stats_list_) stats->failures = 0;
  ResetDurationHistories(stats_list_, kStatsCount);
  SetInitialTimes(stats_list_, kStatsCount, now_ns);
}

// Ends the running duration at now_ns and starts a new one, so calling it changes the history.
// With a gate sent at 10 s, calls at 15 s and 18 s add 5 s and 3 s.
const DurationHistory& AccelManager::GetAccelGatingHistory(uint64_t now_ns) {
  gate_history_.PushBack(now_ns - gate_time_);
  gate_time_ = now_ns;
  return gate_history_;
}

void AccelManager::HandleDebugDump() const {
  chreDebugDumpLog("--Accel Manager Debug Dump--\n");
  chreDebugDumpLog("Accel gating passed: %d\n", gate_sent_);
  chreDebugDumpLog("Last triggered accel gating PTP value: %f\n", static_cast<double>(gate_ptp_));
  chreDebugDumpLog("Last triggered accel gating time: %llu\n",
                   static_cast<unsigned long long>(gate_time_));
}

bool BarometerManager::HandleEvent(uint16_t type, const void* data) {
  if (type != kPressureDataEvent || data == nullptr) return false;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  // Read once, so all readings of a batch are moved to host time by the same offset.
  const int64_t offset = chreGetEstimatedHostTimeOffset();
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    HandleBarometerData(batch.readings[i].value, t, offset);
  }
  return true;
}

// Smooths the pressure, tracks its hourly extremes and turns three checks into one gate input. A
// sample less than kMinDeltaNs after the last accepted one is dropped.
void BarometerManager::HandleBarometerData(float hpa, uint64_t t, int64_t host_offset_ns) {
  if (filtered_.has_value() && t < filtered_time_ + kMinDeltaNs) return;
  // Unsigned addition wraps, so a negative offset is subtracted correctly.
  const uint64_t host = t + static_cast<uint64_t>(host_offset_ns);
  if (history_.empty() || host >= history_host_time_ + 60 * kSecondNs) {
    Append(history_, hpa);
    history_host_time_ = host;
  }
  // With a filtered value of 1000 hPa, a reading of 1010 gives 0.9 * 1000 + 0.1 * 1010 = 1001. The
  // first reading is taken as it is.
  const float x = filtered_.has_value() ? 0.9f * *filtered_ + 0.1f * hpa : hpa;
  // Each bucket holds the lowest and highest filtered value of about an hour, counted from the
  // sample that opened it.
  if (buckets_.empty() || t > bucket_start_ + 3600 * kSecondNs) {
    Append(buckets_, std::pair<float, float>{x, x});
    bucket_start_ = t;
  } else {
    std::pair<float, float>& bucket = buckets_[buckets_.size() - 1];
    bucket.first = std::min(bucket.first, x);
    bucket.second = std::max(bucket.second, x);
  }

  bool rate_ok = true;
  if (filtered_.has_value()) {
    const uint64_t delta = t - filtered_time_;
    if (delta > kMaxDeltaNs) {
      PW_LOG_WARN("Barometer sampling rate is too slow: %llu",
                  static_cast<unsigned long long>(delta));
      rate_ok = false;
    } else if (delta < kMinDeltaNs) {
      PW_LOG_WARN("Barometer sampling rate is too fast: %llu",
                  static_cast<unsigned long long>(delta));
      rate_ok = false;
    }
    UpdateQualityStats(sampling_rate_, rate_ok, t);
  }
  // The buckets already include this sample, so at least one exists and the spread covers the
  // current value. After 1000, a reading of 1100 filters to 1010, a spread of 10 hPa.
  float low = buckets_[0].first, high = buckets_[0].second;
  for (size_t i = 1; i < buckets_.size(); ++i) {
    low = std::min(low, buckets_[i].first);
    high = std::max(high, buckets_[i].second);
  }
  const bool delta_ok = high - low <= max_delta_hpa;
  // The first sample is exempt from the minimum. This reads filtered_ before it is updated below,
  // and the order matters for that.
  const bool above_ok = !filtered_.has_value() || x >= min_pressure_hpa;
  UpdateQualityStats(delta_, delta_ok, t);
  UpdateQualityStats(above_threshold_, above_ok, t);
  filtered_ = x;
  filtered_time_ = t;
  CanSendAnotherCallbackUpdate(rate_ok && delta_ok && above_ok, t);
}

// Sends the update itself and returns whether it did. The first result goes out at once, and so
// does a closing; an opening has to wait until the hold since the last failing sample is over.
bool BarometerManager::CanSendAnotherCallbackUpdate(bool ok, uint64_t t_ns) {
  if (last_send_.has_value()) {
    if (ok == gate_sent_) {
      if (!ok) last_send_ = t_ns;  // the reopening hold restarts
      return false;
    }
    // A passing sample exactly at the end of the hold is still refused.
    if (ok && t_ns <= *last_send_ + kReopenHoldNs) return false;
  }
  gate_sent_ = ok;
  last_send_ = t_ns;
  gating_.GatingUpdateCallback(GatingUpdateType::kBarometer);
  return true;
}

std::optional<std::pair<float, uint64_t>> BarometerManager::GetLastBarometerSample() const {
  if (!filtered_.has_value()) return std::nullopt;
  return std::pair<float, uint64_t>{*filtered_, filtered_time_};
}

// Clearing last_send_ lets the next result go out without the hold, and clearing filtered_ makes
// the next reading the new start of the filter. The callback runs even if the gate was closed.
void BarometerManager::Reset() {
  filtered_.reset();
  filtered_time_ = 0;
  history_.clear();
  buckets_.clear();
  bucket_start_ = 0;
  gate_sent_ = false;
  last_send_.reset();
  gating_.GatingUpdateCallback(GatingUpdateType::kBarometer);
}

void BarometerManager::ResetQualityCheckStats(uint64_t now_ns) {
  for (QualityCheckStats* stats : stats_list_) stats->failures = 0;
  ResetDurationHistories(stats_list_, kStatsCount);
  SetInitialTimes(stats_list_, kStatsCount, now_ns);
}

void BarometerManager::HandleDebugDump() const {
  chreDebugDumpLog("Barometer thresholds: min %f max delta %f\n",
                   static_cast<double>(min_pressure_hpa), static_cast<double>(max_delta_hpa));
  chreDebugDumpLog("Barometer checks: rate %d (%u) delta %d (%u) above %d (%u)\n",
                   sampling_rate_.passing, static_cast<unsigned>(sampling_rate_.failures),
                   delta_.passing, static_cast<unsigned>(delta_.failures), above_threshold_.passing,
                   static_cast<unsigned>(above_threshold_.failures));
  for (size_t i = 0; i < history_.size(); ++i) {
    chreDebugDumpLog("Barometer minute %u: %f\n", static_cast<unsigned>(i),
                     static_cast<double>(history_[i]));
  }
  for (size_t i = 0; i < buckets_.size(); ++i) {
    chreDebugDumpLog("Barometer bucket %u: %f %f\n", static_cast<unsigned>(i),
                     static_cast<double>(buckets_[i].first),
                     static_cast<double>(buckets_[i].second));
  }
  chreDebugDumpLog("Barometer gate sent: %d, bucket start: %llu\n", gate_sent_,
                   static_cast<unsigned long long>(bucket_start_));
}

bool SleepManager::HandleEvent(uint32_t sender, uint16_t type, const void* data,
                               std::optional<uint32_t> afe_instance) {
  // A state event counts only from the known instance; from another sender it is treated like any
  // other event.
  if (type == kAfeStateEvent && afe_instance.has_value() && sender == *afe_instance &&
      data != nullptr) {
    HandleNewApneaAfeState(*static_cast<const uint8_t*>(data));
    return true;
  }
  // Other events serve as a clock tick for the gate. They return false, as they are not consumed
  // here.
  MaybeUpdateGate(false);
  return false;
}

void SleepManager::HandleNewApneaAfeState(uint8_t state) {
  // changes_ holds times without states, so a repeated state must not be added: the asleep time is
  // worked out by assuming that states alternate.
  if (state == state_) return;
  PW_LOG_INFO("New sleep state: %s", state == 1 ? "enabled" : "disabled");
  state_ = state;
  changes_.PushBack(clock_.Now());
  MaybeUpdateGate(true);
}

// Recomputes the gate when forced by a state change or once next_evaluation_ is reached, the
// earliest point at which passing time could alter the result.
void SleepManager::MaybeUpdateGate(bool force) {
  const uint64_t now = clock_.Now();
  if (!force && now < next_evaluation_) return;
  const uint64_t asleep = ComputeCurrentAsleepTimeNs(now);
  if (state_ == 1) {
    // Asleep time grows with the clock. With 600 s asleep and a limit of 1800 s, the next look is
    // 1210 s from now, including the 10 s margin. Above the limit, passing time can't close the
    // gate while sleep goes on.
    next_evaluation_ = asleep <= kAsleepNs ? now - asleep + kAsleepNs + 10 * kSecondNs : kNever;
  } else {
    // While awake, asleep time can shrink only as old sleep leaves the lookback window, at most
    // one second per second. With 1810 s it can't reach 1800 s in under 10 s, so the next look is
    // in 20 s.
    next_evaluation_ = asleep > kAsleepNs ? now + asleep - kAsleepNs + 10 * kSecondNs : kNever;
  }
  const bool gate = asleep > kAsleepNs;
  if (gate != gate_) {
    gate_ = gate;
    PW_LOG_INFO("Sleep gating update: %d", gate);
    gating_.GatingUpdateCallback(GatingUpdateType::kSleep);
  }
}

// Walks back from now through the changes, flipping the state at each one, and adds up the
// stretches in state 1. It also removes changes too old to matter.
uint64_t SleepManager::ComputeCurrentAsleepTimeNs(uint64_t now) {
  const uint64_t horizon = now > kLookbackNs ? now - kLookbackNs : 0;
  // Drop the oldest changes while the next one is already out of the window.
  uint32_t stale = 0;
  // The newest change before the horizon is kept, because it tells which state held when the
  // window began.
  while (changes_.count() - stale > 1 && changes_.UnsafeGetValueAtIndex(stale + 1) < horizon) {
    ++stale;
  }
  if (stale > 0) {
    SleepChangeHistory kept;
    for (uint32_t i = stale; i < changes_.count(); ++i) {
      kept.PushBack(changes_.UnsafeGetValueAtIndex(i));
    }
    changes_ = kept;
  }
  // A full history may already have pushed out changes that still count, so no time is claimed and
  // the gate closes.
  if (changes_.full()) return 0;
  uint64_t asleep = 0;
  uint64_t end = now;
  uint8_t state = state_;
  // With sleep from 10000 s to 11810 s and now at 11810 s, the first step covers an empty awake
  // stretch and the second adds 1810 s.
  for (uint32_t k = changes_.count(); k > 0; --k) {
    uint64_t start = changes_.UnsafeGetValueAtIndex(k - 1);
    // Cuts a stretch that began before the window down to the part inside it.
    if (start < horizon) start = horizon;
    if (state == 1 && end > start) asleep += end - start;
    end = start;
    state = state == 1 ? 0 : 1;
  }
  return asleep;
}

// Opens the gate until a state arrives. kNever is needed for that: an evaluation on a tick would
// find no asleep time and close it. No callback is made here.
void SleepManager::ResetState() {
  gate_ = true;
  state_ = 0;
  changes_.Clear();
  next_evaluation_ = kNever;
}

// State is cleared before subscribing. If the message fails, the error is logged and the gate
// stays open.
void SleepManager::SubscribeToApneaAfeState() {
  ResetState();
  if (common::helpers::SendChreMessageToNanoapp(kBreathingAfeControlAppId, kSubscribeEvent)) {
    PW_LOG_INFO("Registered to the BQM nanoapp");
  } else {
    PW_LOG_ERROR("Failed to register to the BQM nanoapp");
  }
}

// The reset leaves the gate open, so sleep no longer holds anything back after unsubscribing, even
// if the message fails.
void SleepManager::UnsubscribeFromApneaAfeState() {
  ResetState();
  if (common::helpers::SendChreMessageToNanoapp(kBreathingAfeControlAppId, kUnsubscribeEvent)) {
    PW_LOG_INFO("Unregistered from the BQM nanoapp");
  } else {
    PW_LOG_ERROR("Failed to unregister from the BQM nanoapp");
  }
}

// Gives 0 when no change is stored, such as after ResetState.
uint64_t SleepManager::GetLastSleepStateChangeTimeNs() const {
  uint64_t newest = 0;
  return changes_.GetLatestValueWithOffset(0, &newest) ? newest : 0;
}

}  // namespace chre::tirrak
