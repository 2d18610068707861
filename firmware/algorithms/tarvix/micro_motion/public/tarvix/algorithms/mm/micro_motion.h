#pragma once

// Micro-motion features for sleep and rest analysis. A state machine runs
// the accelerometer while a request is raised; kept samples (thinned to
// 25 Hz) fill 30-second blocks of 750 samples, and each full block becomes
// one Feature: 30 per-second activity levels (0-15) and the block's
// quantised mean acceleration. Single-threaded; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_function/function.h"
#include "tarvix/algorithms/sample_utils.h"

namespace tarvix::algorithms::mm {

inline constexpr size_t kSamplesPerSecond = 25;
inline constexpr size_t kLevelsPerFeature = 30;
inline constexpr size_t kSamplesPerFeature = kSamplesPerSecond * kLevelsPerFeature;  // 750
inline constexpr float kTargetRateHz = 25.0f;

// Range sums (x + y + z, per second) at which the activity level steps up.
inline constexpr std::array<uint16_t, 15> kSleepCoeffThresholds = {
    1080, 1320, 1560, 1800, 2440, 3240, 4040, 6040, 8040, 16040, 24040, 32040, 40040, 48040, 64040};

struct Feature {
  uint64_t timestamp_ns = 0;  // the block's first sample
  std::array<uint8_t, kLevelsPerFeature> levels{};
  int8_t mean_x = 0;
  int8_t mean_y = 0;
  int8_t mean_z = 0;
};

class AlgorithmInterface {
 public:
  struct AccelSample {
    uint64_t timestamp_ns = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
  };
  virtual ~AlgorithmInterface() = default;
  virtual void AddAccelSample(const AccelSample& sample) = 0;
  virtual void Reset() = 0;
};

// Level of one second: the number of thresholds not greater than the sum.
uint8_t ActivityLevel(uint32_t range_sum);
// A block mean (accelerometer units) to i8: clamped to +-10000, scaled to
// +-127, rounded half away from zero.
int8_t Quantize(int64_t mean);

class Algorithm final : public AlgorithmInterface {
 public:
  using FeatureReadyCallback = pw::Function<void(const Feature&)>;
  explicit Algorithm(FeatureReadyCallback feature_ready_callback);

  void AddAccelSample(const AccelSample& sample) override;
  void Reset() override { count_ = 0; }
  size_t count() const { return count_; }

 private:
  bool IsAccelBufferFull() const { return count_ == kSamplesPerFeature; }
  void ProduceFeature();
  void GetQuantizedMeans(Feature& feature) const;

  FeatureReadyCallback feature_ready_callback_;
  // Only the block's first timestamp is read: the buffer keeps the axes
  // (4.5 KB instead of 12 KB for the one static instance).
  uint64_t first_timestamp_ns_ = 0;
  std::array<std::array<int16_t, 3>, kSamplesPerFeature> buffer_{};
  size_t count_ = 0;
};

// Starts and stops the accelerometer stream feeding the state machine.
class AccelControl {
 public:
  virtual ~AccelControl() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

class StateMachine {
 public:
  enum class State : size_t { kDisabled = 0, kIdle = 1, kProcessing = 2 };
  enum class Signal : size_t {
    kDisable = 0,
    kEnable = 1,
    kRaiseRequest = 2,
    kDropRequest = 3,
    kEntry = 4,  // private
    kExit = 5,   // private
  };

  StateMachine(AlgorithmInterface& algorithm, AccelControl& accel)
      : algorithm_(algorithm), accel_(accel) {}

  // Public signals only; a private one is fatal.
  void Step(Signal signal);
  // Hands the samples the 25 Hz thinning keeps to the algorithm.
  void ConsumeAccelSample(const AlgorithmInterface::AccelSample& sample);

  State state() const { return state_; }
  bool requested() const { return requested_; }
  static const char* StateName(State state);

 private:
  static bool IsPrivateSignal(Signal signal) {
    return signal == Signal::kEntry || signal == Signal::kExit;
  }
  void ProcessSignal(Signal signal);
  void Disabled(Signal signal);
  void Idle(Signal signal);
  void Processing(Signal signal);
  void TransitionTo(State state);

  AlgorithmInterface& algorithm_;
  AccelControl& accel_;
  Downsampler downsampler_{kTargetRateHz};
  State state_ = State::kDisabled;
  bool requested_ = false;
};

// The wellness library's side of the hand-off: its context's clock mapping
// and its micro-motion record generation. The owner of the static instance
// implements it over the library and forwards every feature through
// HandFeatureToWellness.
class WellnessRecordSink {
 public:
  struct Record {
    uint64_t timestamp_ns = 0;  // wall clock
    std::array<uint8_t, kLevelsPerFeature> levels{};
    int8_t mean_x = 0;
    int8_t mean_y = 0;
    int8_t mean_z = 0;
  };
  virtual ~WellnessRecordSink() = default;
  // The library's wall-clock time (ms) of a sensor time (ms).
  virtual uint64_t ToWallClockMs(uint64_t sensor_ms) = 0;
  virtual void GenerateMicroMotionRecords(const Record& record) = 0;
};

// Converts the feature's time to ms, maps it to wall-clock time, back to ns,
// and hands the levels and means to the library.
void HandFeatureToWellness(const Feature& feature, WellnessRecordSink& sink);

}  // namespace tarvix::algorithms::mm
