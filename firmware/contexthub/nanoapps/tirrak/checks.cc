// The checks around a low-SpO2 detection (see tirrak/checks.h).

#include "tirrak/checks.h"

#include <cmath>
#include <limits>

#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

// The periodicity is read over the newest 110 kept samples, lags 0.48 to
// 1.44 s (42 to 125 beats a minute at 12.5 Hz).
constexpr uint32_t kPeriodicityFirst = 146;
// With the longest lag the sums reach back to sample 146 - 18 = 128, so a larger kMaxLag or a
// smaller kPeriodicityFirst must keep that difference at 0 or above.
constexpr uint32_t kMinLag = 6, kMaxLag = 18;
// Breathing 0.146-0.586 Hz against pulse 0.684-2.393 Hz (bins of 12.5/256 Hz).
constexpr uint32_t kBreathingFirst = 3, kBreathingLast = 12;
constexpr uint32_t kPulseFirst = 14, kPulseLast = 49;
constexpr float kGravity = 9.81f;

}  // namespace

// Keeps one call in two: a kept sample sets decimation_ to 1, and the next call counts it down and
// drops its values. The three rings are pushed together, so they stay aligned and fill at the same
// time.
void TirrakPostCheck::PushPpg(const float (&values)[3]) {
  if (decimation_ != 0) {
    --decimation_;
    return;
  }
  for (uint32_t i = 0; i < 3; ++i) rings_[i].PushBack(values[i]);
  decimation_ = 1;
}

// Setting decimation_ back to 0 makes the first sample after a reset a kept one.
void TirrakPostCheck::Reset() {
  for (Ring& ring : rings_) ring.Clear();
  decimation_ = 0;
}

// Gives the highest autocorrelation over the lags, divided by the energy of the unlagged samples.
// A ring that is not yet full gives infinity, which passes whatever the threshold. The lagged
// samples are not part of the energy, so the result can exceed 1. work_ is overwritten here and in
// GetPpgBreathingRatio.
float TirrakPostCheck::GetPpgPeriodicity(const Ring& ring) {
  if (!ring.full()) return std::numeric_limits<float>::infinity();
  ring.GetLatestTimeOrderedValues(kSamples, work_);
  float energy = 0;
  for (uint32_t i = kPeriodicityFirst; i < kSamples; ++i) energy += work_[i] * work_[i];
  // Starting at 0 means that a channel with no positive correlation at these lags gives 0, not a
  // negative value.
  float best = 0;
  for (uint32_t lag = kMinLag; lag <= kMaxLag; ++lag) {
    float r = 0;
    for (uint32_t i = kPeriodicityFirst; i < kSamples; ++i) r += work_[i] * work_[i - lag];
    if (r > best) best = r;
  }
  return best / energy;  // 0/0 for a channel without energy
}

// A majority vote: one failing channel is tolerated, the second ends the loop with false. *failed
// therefore stops at 2, even if the third channel would fail as well.
bool TirrakPostCheck::CheckIfPpgPeriodic(uint32_t* failed) {
  *failed = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const float periodicity = GetPpgPeriodicity(rings_[i]);
    if (periodicity >= kAutocorrThresholds[i]) continue;  // NaN fails too
    ++*failed;
    PW_LOG_INFO("Post check failed: Channel #%u has autocorrelation value %f but threshold is %f.",
                static_cast<unsigned>(i), static_cast<double>(periodicity),
                static_cast<double>(kAutocorrThresholds[i]));
    if (*failed >= 2) {
      PW_LOG_INFO("Majority of channels failed post check.");
      return false;
    }
  }
  return true;
}

// Compares spectral power in the breathing band with that in the pulse band. A ring that is not
// full gives 0, which stays below a positive threshold. A failed FFT setup gives the largest
// float, which counts as breathing against any lower threshold.
float TirrakPostCheck::GetPpgBreathingRatio(const Ring& ring) {
  if (!ring.full()) return 0.0f;
  // The FFT tables are set up on first use; after a failure the next call tries again.
  if (!fft_ready_) fft_ready_ = arm_rfft_fast_init_256_f32(&fft_) == ARM_MATH_SUCCESS;
  if (!fft_ready_) return std::numeric_limits<float>::max();
  ring.GetLatestTimeOrderedValues(kSamples, work_);
  // The transform uses work_ as scratch, so the samples in it are no longer valid afterwards.
  arm_rfft_fast_f32(&fft_, work_, spectrum_, 0);
  const auto power = [this](uint32_t first, uint32_t last) {
    float sum = 0;
    for (uint32_t k = first; k <= last; ++k) {
      // Bin k lies at 2k and 2k + 1. The first pair is an exception, holding the real DC and
      // Nyquist values, but the bands start at bin 3 and never read it.
      const float re = spectrum_[2 * k], im = spectrum_[2 * k + 1];
      sum += re * re + im * im;
    }
    return sum;
  };
  return power(kBreathingFirst, kBreathingLast) / power(kPulseFirst, kPulseLast);
}

// One channel above its threshold is enough here, unlike the two failures CheckIfPpgPeriodic
// needs.
bool TirrakPostCheck::CheckIfPpgHasBreathing() {
  for (uint32_t i = 0; i < 3; ++i) {
    const float ratio = GetPpgBreathingRatio(rings_[i]);
    if (ratio > kBreathingRatioThresholds[i]) {
      PW_LOG_INFO("Post check failed: Channel #%u has power ratio value %f but threshold is %f.",
                  static_cast<unsigned>(i), static_cast<double>(ratio),
                  static_cast<double>(kBreathingRatioThresholds[i]));
      return true;
    }
  }
  return false;
}

// Stores the queues as the newest window of a ring, dropping the oldest window when the ring is
// full. A queue shorter than kWindowSamples is padded with zeros at its end, and elements beyond
// that length are ignored.
void ReverseCheck::PushFeatures(const FeatureQueue (&queues)[kFeatureQueues]) {
  if (count_ == kWindows) {
    first_ = (first_ + 1) % kWindows;
    --count_;
  }
  float(&window)[kFeatureQueues][kWindowSamples] = windows_[(first_ + count_) % kWindows];
  for (uint32_t q = 0; q < kFeatureQueues; ++q) {
    for (uint32_t i = 0; i < kWindowSamples; ++i) {
      window[q][i] = i < queues[q].size() ? queues[q][i] : 0.0f;
    }
  }
  ++count_;
}

// Reverses the samples of each queue in place, so a second call on the same window restores it.
// The index counts from the oldest window.
void ReverseCheck::ReverseWindow(uint32_t index) {
  float(&window)[kFeatureQueues][kWindowSamples] = windows_[(first_ + index) % kWindows];
  for (auto& queue : window) {
    for (uint32_t i = 0; i < kWindowSamples / 2; ++i) {
      const float swap = queue[i];
      queue[i] = queue[kWindowSamples - 1 - i];
      queue[kWindowSamples - 1 - i] = swap;
    }
  }
}

// scratch_ is refilled by the next call, so its contents hold for one window at a time.
bool ReverseCheck::Send(WindowSender& sender, uint32_t index, ReverseCheckState state) {
  const float(&window)[kFeatureQueues][kWindowSamples] = windows_[(first_ + index) % kWindows];
  for (uint32_t q = 0; q < kFeatureQueues; ++q) {
    scratch_[q].clear();
    for (uint32_t i = 0; i < kWindowSamples; ++i) scratch_[q].push(window[q][i]);
  }
  return sender.SendWindow(scratch_, state);
}

// Needs a full ring. The first pass sends the windows newest to oldest, each reversed, so the
// model sees the whole history running backwards; the last of them carries kVerdict. The second
// pass then plays the history forwards again.
bool ReverseCheck::StartReverseCheck(WindowSender& sender) {
  if (count_ != kWindows) return false;
  for (uint32_t r = 0; r < kWindows; ++r) {
    const uint32_t index = kWindows - 1 - r;
    ReverseWindow(index);
    const ReverseCheckState state =
        r + 1 == kWindows ? ReverseCheckState::kVerdict : ReverseCheckState::kIgnored;
    if (!Send(sender, index, state)) return false;
  }
  for (uint32_t f = 0; f < kWindows; ++f) {
    // Undoes the reversal of the first pass. The oldest window is restored but not sent again.
    ReverseWindow(f);
    if (f == 0) continue;
    const ReverseCheckState state =
        f + 1 == kWindows ? ReverseCheckState::kReplayDone : ReverseCheckState::kIgnored;
    if (!Send(sender, f, state)) return false;
  }
  return true;
}

void MotionCheck::StartCheckingForMotion() {
  // Reset clears active_, so the flag has to be set after it.
  Reset();
  active_ = true;
}

void MotionCheck::HandleAccelData(const chreSensorThreeAxisData& data) {
  if (!active_) return;
  uint64_t t = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    t += data.readings[i].timestampDelta;
    const float xyz[3] = {data.readings[i].values[0], data.readings[i].values[1],
                          data.readings[i].values[2]};
    // True means that the check has ended and reset itself, so the rest of the batch is left out.
    if (ProcessAccelSample(xyz, t)) return;
  }
}

bool MotionCheck::ProcessAccelSample(const float (&xyz)[3], uint64_t t_ns) {
  for (uint32_t a = 0; a < 3; ++a) {
    smoothing_[a].Push(t_ns, xyz[a]);
    // The comparison keeps the unsigned subtraction from wrapping for times shorter than the
    // smoothing span.
    if (t_ns > kSmoothingNs) smoothing_[a].SkipUntil(t_ns - kSmoothingNs);
  }
  // 0 marks that no window is open yet. A sample that completes a window is added to the buckets
  // after the window has been judged, so it belongs to the next one.
  if (window_start_ == 0) {
    window_start_ = t_ns;
  } else if (t_ns >= window_start_ + kWindowNs && ProcessAccelWindow(t_ns)) {
    return true;
  }
  for (uint32_t a = 0; a < 3; ++a) {
    float mean = 0;
    if (!smoothing_[a].GetMean(&mean)) mean = 0;
    ptp_[a].AddToCurrentBucket(mean);
  }
  return false;
}

bool MotionCheck::ProcessAccelWindow(uint64_t t_ns) {
  ++window_count_;
  float sum = 0;
  for (const SlidingWindowPtp<2>& ptp : ptp_) {
    // A window with an empty bucket counts 0.
    const float range = ptp.Get().value_or(0.0f);
    sum += range * range;
  }
  // Ranges of 3, 4 and 0 m/s² give 5 / 9.81, about 0.51 g.
  const float p = std::sqrt(sum) / kGravity;
  if (IsVerboseLoggingEnabled()) PW_LOG_INFO("accel_ptp in last sec: %f", static_cast<double>(p));
  history_.PushBack(p);
  // The first window can't report motion, whatever its value, but it still takes a place in
  // history_.
  const bool motion = p > kMotionThresholdG && window_count_ > 1;
  if (motion) PW_LOG_INFO("Post detection motion detected");
  if (motion || history_.full()) {
    // The listener must be called before Reset, which clears the history_ passed to it. Reset also
    // clears active_, so a check started from inside this callback would be stopped again.
    if (listener_ != nullptr) listener_->PostDetectionMotionUpdate(history_, motion);
    Reset();
    return true;
  }
  window_start_ = t_ns;
  for (SlidingWindowPtp<2>& ptp : ptp_) ptp.AdvanceBucket();
  return false;
}

void MotionCheck::Reset() {
  for (SlidingWindowPtp<2>& ptp : ptp_) ptp.Reset();
  window_start_ = 0;
  window_count_ = 0;
  history_.Clear();
  for (auto& window : smoothing_) window.Clear();
  active_ = false;
}

}  // namespace chre::tirrak
