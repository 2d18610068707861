#pragma once

// The loss-of-pulse detector's signal-quality post-checks: 10.24 s of PPG
// on N channels and 20 s of accelerometer decide whether the signal is
// pulseless (still wrist, no heart-rate peak in any spectrum, at most N - M
// periodic channels). Event thread only, no heap.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "algorithms/common/ring_buffer.h"
#include "pw_log/log.h"
#include "vimmo/accel_handler.h"
#include "vimmo/windows.h"

namespace chre::vimmo {

inline constexpr uint32_t kPostCheckSamples = 256;
inline constexpr float kSampleRateHz = 25.0f;

class PostCheckListenerInterface {
 public:
  virtual ~PostCheckListenerInterface() = default;
  virtual void OnPostCheckLoggingEvent(bool pulseless, float stillness, int channels,
                                       const float* snr, const float* periodicity) = 0;
};

// Window 0 Hamming, 1 Hann, other values none. Fills 129 frequencies and
// powers of the one-sided periodogram of 256 samples; false when the
// transform cannot be set up.
bool GetPeriodogram(const float* x, float fs, int window, float* freqs, float* power);
// Peak over median (dB) of the 40-220 bpm band; +inf unless 256 samples.
float GetPpgSnr(const RingBuffer<float, kPostCheckSamples>& buffer);
// Largest normalised band-passed autocorrelation at lags 0.4-1.36 s; +inf
// unless 256 samples.
float GetPpgPeriodicity(const RingBuffer<float, kPostCheckSamples>& buffer);

template <uint32_t A, uint32_t N, uint32_t M, uint32_t S>
class PostCheck {
  static_assert(A == 1 && M <= N);

 public:
  PostCheck(const std::array<float, N>& snr_thresholds,
            const std::array<float, N>& autocorr_thresholds)
      : snr_thresholds_(snr_thresholds), autocorr_thresholds_(autocorr_thresholds) {
    Reset();
  }

  void set_listener(PostCheckListenerInterface* listener) { listener_ = listener; }

  void Reset() {
    for (auto& w : accel_) w.Initialize();
    for (auto& b : ppg_) b.Clear();
    skip_ = S;
    countdown_ = 24;
  }
  void PushPPG(const std::array<float, N>& values) {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    for (uint32_t c = 0; c < N; ++c) ppg_[c].PushBack(values[c]);
  }
  void PushAccel(const Accel& g) {
    accel_[0].AddToCurrentBucket(g.x);
    accel_[1].AddToCurrentBucket(g.y);
    accel_[2].AddToCurrentBucket(g.z);
    if (countdown_ > 0) {
      --countdown_;
      return;
    }
    for (auto& w : accel_) w.Shift();
    countdown_ = 24;
  }
  float GetStillness() const {
    float sum = 0.0f;
    for (const auto& w : accel_) {
      float ptp = 0.0f;
      if (w.Get(&ptp)) sum += ptp;
    }
    return sum;
  }
  bool complete() const { return ppg_[0].full(); }
  uint32_t count() const { return ppg_[0].count(); }

  bool CheckIfPulseless() {
    const float s = GetStillness();
    PW_LOG_INFO("still_value: %f", static_cast<double>(s));
    bool pulseless = s <= 0.3f;
    if (!pulseless) {
      PW_LOG_INFO("PostCheck: CheckIfStill failed.");
      if (listener_ == nullptr) return false;
    }
    float snr[N];
    float periodicity[N];
    for (uint32_t c = 0; c < N; ++c) {
      snr[c] = GetPpgSnr(ppg_[c]);
      PW_LOG_INFO("snr_value: %f", static_cast<double>(snr[c]));
      if (snr[c] > snr_thresholds_[c]) {
        pulseless = false;
        PW_LOG_INFO("PostCheck: CheckIfPpgPulseless failed.");
        if (listener_ == nullptr) return false;
      }
    }
    uint32_t periodic = 0;
    for (uint32_t c = 0; c < N; ++c) {
      periodicity[c] = GetPpgPeriodicity(ppg_[c]);
      PW_LOG_INFO("autocorr_value: %f", static_cast<double>(periodicity[c]));
      if (periodicity[c] > autocorr_thresholds_[c] && ++periodic > N - M) {
        pulseless = false;
        PW_LOG_INFO("PostCheck: CheckIfPpgPeriodic failed.");
        if (listener_ == nullptr) return false;
      }
    }
    if (listener_ == nullptr) return true;
    listener_->OnPostCheckLoggingEvent(pulseless, s, static_cast<int>(N), snr, periodicity);
    return pulseless;
  }

 private:
  std::array<float, N> snr_thresholds_;
  std::array<float, N> autocorr_thresholds_;
  uint32_t skip_ = S;
  uint32_t countdown_ = 24;
  std::array<RingBuffer<float, kPostCheckSamples>, N> ppg_;
  SlidingWindowPtp<float, 20> accel_[3];
  PostCheckListenerInterface* listener_ = nullptr;
};

inline constexpr std::array<float, 2> kPostCheckPhase2Thresholds = {28.0f, 33.0f};
inline constexpr std::array<float, 2> kAutocorrPhase2Thresholds = {0.5f, 0.45f};
inline constexpr std::array<float, 7> kPostCheckPhase3Thresholds = {30, 33, 36, 30, 30, 25, 30};
inline constexpr std::array<float, 7> kAutocorrPhase3Thresholds = {0.45f, 0.45f, 0.45f, 0.45f,
                                                                   0.45f, 0.45f, 0.45f};
using Phase2PostCheck = PostCheck<1, 2, 2, 0>;
using Phase3PostCheck = PostCheck<1, 7, 6, 50>;

}  // namespace chre::vimmo
