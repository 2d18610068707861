#pragma once

// The checks around a low-SpO2 detection: whether the recent PPG is
// periodic and free of a strong breathing component, a time-reversed re-run
// of the stateful model on the last six windows, and a 30-s accelerometer
// watch after a detection.

#include <cstdint>

#include "algorithms/common/ring_buffer.h"
#include "arm_math.h"
#include "chre/sensor.h"
#include "nanoapps/common/sliding_window_ptp.h"
#include "nanoapps/common/sparse_sliding_window.h"
#include "tirrak/ppg_processor.h"
#include "tirrak/types.h"

namespace chre::tirrak {

// Carried with every inference request.
enum class ReverseCheckState : uint8_t {
  kNormal = 0,
  kIgnored = 1,     // a reverse-check window whose result is not read
  kVerdict = 2,     // last window of the reversed pass
  kReplayDone = 3,  // last window of the forward replay
};

class TirrakPostCheck {
 public:
  static constexpr uint32_t kSamples = 256;  // 20.48 s at 12.5 Hz
  // Per ring: AC red, AC infrared, AC green.
  static constexpr float kAutocorrThresholds[3] = {0.2f, 0.2f, 0.35f};
  static constexpr float kBreathingRatioThresholds[3] = {0.4f, 0.4f, 0.3f};
  using Ring = RingBuffer<float, kSamples>;

  // {AC red, AC infrared, AC green}; every other sample is kept.
  void PushPpg(const float (&values)[3]);
  void Reset();
  // False when two channels are not periodic; `failed` counts them. A
  // channel whose periodicity is not a number (no energy: a dead channel)
  // fails; +inf (rings not yet full) passes.
  bool CheckIfPpgPeriodic(uint32_t* failed);
  // True when a channel's breathing band outweighs its pulse band.
  bool CheckIfPpgHasBreathing();
  float GetPpgPeriodicity(const Ring& ring);
  float GetPpgBreathingRatio(const Ring& ring);
  const Ring& ring(uint32_t i) const { return rings_[i]; }

 private:
  uint32_t decimation_ = 0;
  Ring rings_[3];
  float work_[kSamples] = {};
  float spectrum_[kSamples] = {};
  arm_rfft_fast_instance_f32 fft_{};
  bool fft_ready_ = false;
};

// Sends a window to the model with its reverse-check state.
class WindowSender {
 public:
  virtual ~WindowSender() = default;
  virtual bool SendWindow(const FeatureQueue (&queues)[kFeatureQueues],
                          ReverseCheckState state) = 0;
};

class ReverseCheck {
 public:
  static constexpr uint32_t kWindows = 6;
  // A copy of a normal window; the oldest goes when six are held.
  void PushFeatures(const FeatureQueue (&queues)[kFeatureQueues]);
  void Reset() { count_ = 0; }
  uint32_t count() const { return count_; }
  // Six windows newest first and reversed in time (the oldest as the
  // verdict), then windows 1..5 again in time order (the last ends the
  // check). False when fewer than six are held or a send fails.
  bool StartReverseCheck(WindowSender& sender);
  static bool ProcessInferenceResult(float p_low) { return p_low > 0.3f; }

 private:
  void ReverseWindow(uint32_t index);
  bool Send(WindowSender& sender, uint32_t index, ReverseCheckState state);
  // Oldest first: slot (first_ + i) % kWindows.
  float windows_[kWindows][kFeatureQueues][kWindowSamples] = {};
  uint32_t first_ = 0;
  uint32_t count_ = 0;
  FeatureQueue scratch_[kFeatureQueues];
};

class MotionCheck {
 public:
  static constexpr uint64_t kWindowNs = 1'000'000'000;
  static constexpr uint64_t kSmoothingNs = 100'000'000;
  static constexpr float kMotionThresholdG = 0.3f;
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void PostDetectionMotionUpdate(const MotionHistory& history, bool motion) = 0;
  };
  explicit MotionCheck(Listener* listener = nullptr) : listener_(listener) {}
  void set_listener(Listener* listener) { listener_ = listener; }

  void StartCheckingForMotion();
  void HandleAccelData(const chreSensorThreeAxisData& data);
  // True when the check reported.
  bool ProcessAccelSample(const float (&xyz)[3], uint64_t t_ns);
  void Reset();
  bool active() const { return active_; }

 private:
  bool ProcessAccelWindow(uint64_t t_ns);

  bool active_ = false;
  SparseSlidingWindow<uint64_t, float, 25> smoothing_[3];
  SlidingWindowPtp<2> ptp_[3];
  uint64_t window_start_ = 0;
  uint32_t window_count_ = 0;
  MotionHistory history_;
  Listener* listener_;
};

}  // namespace chre::tirrak
