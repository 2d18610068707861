#pragma once

// The breathing-quality algorithm's per-minute masks, fed once a second by
// the oximetry stage:
//   SignalQuality: the minute's optical signal is trustworthy when at least
//     half its seconds correlate infrared with red (R² ≥ 0.25) and the other
//     pairs not negatively, and no LED current jumped during it.
//   WakefulMovementCalculator: the minute holds at most 11 seconds of
//     movement that looks awake (long, busy or changing posture).
// Both start with a 5-second warm-up after construction and each Reset.
// Plain objects on the algorithm's thread; nothing allocates.

#include <cstdint>
#include <optional>

#include "bqm/bqm_types.h"
#include "pw_containers/inline_queue.h"
#include "pw_function/function.h"
#include "pw_status/status.h"

namespace tarvix::device::algorithms::bqm {

// One second's verdict, for the debug logger.
struct SignalQualityMetric {
  uint64_t timestamp_ns;
  bool good;
  bool tx_jump;
  float r2[3];  // infrared·red, infrared·green, red·green
};

class SignalQuality {
 public:
  using MaskCallback = pw::Function<void(const SignalQualityMask&)>;
  using MetricCallback = pw::Function<void(const SignalQualityMetric&)>;
  static constexpr uint32_t kWarmUpSeconds = 5;
  static constexpr uint32_t kSecondsPerMinute = 60;

  explicit SignalQuality(const SignalQualityConfiguration& config) : config_(config) {}

  pw::Status AddPpgControllerData(const PpgControllerData& data);
  pw::Status HandleSignalQualityData(const SignalQualityData& data);
  void Reset();
  void RegisterMaskCallback(MaskCallback callback) { mask_callback_ = std::move(callback); }
  void RegisterMetricCallback(MetricCallback callback) { metric_callback_ = std::move(callback); }

  // R² of a pair from its sums over n values, signed like the covariance,
  // at most 1 in magnitude; 0 when either variance is 0 (or below it by
  // rounding).
  static float SignedR2(float sum_a, float sum_b, float sum_square_a, float sum_square_b,
                        float sum_ab, float n);

 private:
  SignalQualityConfiguration config_;
  tarvix::algorithms::MovingAverageFilter<3> averages_[9];
  uint32_t warm_up_ = kWarmUpSeconds;
  std::optional<PpgControllerData> previous_currents_;
  bool tx_jump_ = false;
  std::optional<uint64_t> minute_first_ns_;
  uint32_t seconds_ = 0;
  uint32_t good_seconds_ = 0;
  MaskCallback mask_callback_;
  MetricCallback metric_callback_;
};

class WakefulMovementCalculator {
 public:
  using MaskCallback = pw::Function<void(const SleepWakeMask&)>;
  static constexpr uint32_t kWarmUpSeconds = 5;

  struct Window {
    uint64_t start_ns = 0;
    uint32_t wakeful_seconds = 0;
    uint32_t seconds = 0;
    bool open = false;
  };

  explicit WakefulMovementCalculator(const WakefulMovementConfiguration& config)
      : config_(config) {}

  pw::Status HandleSleepWakeProcessorData(const SleepWakeData& data);
  void UpdateMovementBlock(bool moving);
  bool IsMovementBlockWakeful() const;
  void HandleWindowReady(const Window& window);
  void Reset();
  void RegisterMaskCallback(MaskCallback callback) { mask_callback_ = std::move(callback); }

 private:
  struct Block {
    bool open = false;
    bool wakeful = false;
    uint32_t wakeful_length = 0;
    uint32_t quiet_seconds = 0;
    uint32_t moving_seconds = 0;
    uint32_t length = 0;
    float before[2] = {0.0f, 0.0f};
    float after[2] = {0.0f, 0.0f};
  };
  struct Held {
    Window window;
    uint32_t block_length = 0;
  };

  WakefulMovementConfiguration config_;
  uint32_t warm_up_ = kWarmUpSeconds;
  pw::InlineQueue<float, 10> angles_[2];
  Window window_;
  std::optional<Held> held_;
  Block block_;
  MaskCallback mask_callback_;
};

}  // namespace tarvix::device::algorithms::bqm
