#pragma once

// The parts of the PPG heart-rate algorithm: the sample types, the aligner
// that attaches accelerometer data to each PPG sample, the per-channel
// cleaning (LED normalisation, DC removal, 0.5-12 Hz band-pass, the lattice
// motion canceller, running normalisation) that fills the model's 48 x 23
// input, the post-processor that turns the model's heart-rate distribution
// into bpm and a confidence, the smoother and the op-mode handlers.
// Single-threaded (the heart-rate nanoapp's loop); nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "tarvix/algorithms/filters.h"

namespace tarvix::research::sensor_algorithms {

inline constexpr size_t kNumPpgChannels = 10;
inline constexpr size_t kNumLedPaths = 5;

struct PpgSampleData {
  std::array<float, kNumPpgChannels> values{};
  std::array<bool, kNumPpgChannels> valid{};
};
struct PpgControllerData {
  std::array<float, kNumLedPaths> tx{};
  std::array<bool, kNumLedPaths> valid{};
};
struct MultiPathPpgData {
  PpgSampleData ppg;
  PpgControllerData controller;
};

// Channel 10 and above: no channel.
using PpgChannel = uint8_t;
inline constexpr PpgChannel kNoChannel = 10;
// Channel c's value and its LED path's transmit value when both are valid;
// else false with both 0.
bool GetPpgValue(PpgChannel channel, const MultiPathPpgData& data, float& value, float& tx);

enum class HeartRateEvent : uint8_t {
  kDiscardedPpgSample = 0,
  kMissingPpgTx = 1,
  kOverwrittenPpgTx = 2,
  kStalePpgTxUsed = 3,
  kMissingPpgFields = 4,
};
inline constexpr size_t kNumHeartRateEvents = 5;

enum class OpMode : uint8_t { kLowered = 0, kElevated = 1 };
enum class OpSwitchReason : uint8_t { kHeartRateLevel = 1, kWorkout = 2 };

// --- Aligner ---------------------------------------------------------------

// Attaches accelerometer data to each PPG sample for the pre-processor.
class Aligner {
 public:
  using Output = pw::Function<void(int64_t ts, const MultiPathPpgData&, float x, float y, float z)>;
  using EventLogger = pw::Function<void(int64_t ts, HeartRateEvent)>;
  virtual ~Aligner() = default;
  void SetOutput(Output output) { output_ = std::move(output); }
  void SetEventLogger(EventLogger logger) { logger_ = std::move(logger); }
  virtual void AddAccelerometerSample(int64_t ts, float x, float y, float z) = 0;
  virtual void AddPpgSample(int64_t ts, const PpgSampleData& ppg) = 0;
  virtual void AddPpgControllerData(int64_t ts, const PpgControllerData& controller) = 0;
  virtual void Reset() = 0;

 protected:
  void Log(int64_t ts, HeartRateEvent event) {
    if (logger_) logger_(ts, event);
  }
  void Emit(int64_t ts, const MultiPathPpgData& data, float x, float y, float z) {
    if (output_) output_(ts, data, x, y, z);
  }

 private:
  Output output_;
  EventLogger logger_;
};

// Each PPG sample with the mean of the accelerometer samples since the last
// one, when the last of them is at most 1 s older; otherwise the PPG sample
// is dropped (event 0).
class AccelToPpgAligner final : public Aligner {
 public:
  static constexpr int64_t kMaxAccelAgeNs = 1'000'000'000;

  void AddAccelerometerSample(int64_t ts, float x, float y, float z) override;
  void AddPpgSample(int64_t ts, const PpgSampleData& ppg) override;
  void AddPpgControllerData(int64_t ts, const PpgControllerData& controller) override;
  void Reset() override;

 private:
  std::array<float, 3> sums_{};
  uint32_t count_ = 0;
  std::optional<int64_t> last_accel_ns_;
  std::optional<PpgControllerData> controller_;
};

// Each PPG sample with the accelerometer value at its time, interpolated
// between the samples around it; a PPG sample older than every queued
// accelerometer sample is dropped (event 0).
class LinearInterpolationAligner final : public Aligner {
 public:
  static constexpr size_t kAccelSamples = 200;
  static constexpr size_t kPpgSamples = 50;

  void AddAccelerometerSample(int64_t ts, float x, float y, float z) override;
  void AddPpgSample(int64_t ts, const PpgSampleData& ppg) override;
  void AddPpgControllerData(int64_t ts, const PpgControllerData& controller) override;
  void Reset() override;

 private:
  struct Accel {
    int64_t ts;
    float x, y, z;
  };
  struct Ppg {
    int64_t ts;
    MultiPathPpgData data;
  };
  void Output();

  pw::InlineDeque<Accel, kAccelSamples> accel_;
  pw::InlineDeque<Ppg, kPpgSamples> ppg_;
  std::optional<PpgControllerData> controller_;
  std::optional<int64_t> last_output_ns_;
};

// --- Per-channel cleaning --------------------------------------------------

// A square-root normalised lattice least-squares joint-process estimator of
// 20 stages: the part of the primary signal the reference does not explain.
class FastNlrls {
 public:
  static constexpr size_t kStages = 20;
  FastNlrls(float lambda, float delta) : lambda_(lambda), delta_(delta) { Reset(); }
  void Reset();
  float RunFastNlrls(float primary, float reference);
  // out += the motion-cancelled primary, per sample; a sum that is not
  // finite resets the estimator and zeroes out.
  void FilterSumOut(const float* primary, const float* reference, float* out, size_t n);

 private:
  float Div(float a, float b) const { return a / (b > delta_ ? b : delta_); }
  float lambda_;
  float delta_;
  std::array<float, kStages> delta_k_{};
  std::array<float, kStages> rho_{};
  std::array<float, kStages> b_{};
  float eq_ = 0.0f;
  float ep_ = 0.0f;
};

// The 0.5-12 Hz band-pass at 25 Hz: two sections (b0, b1, b2, c1, c2).
inline constexpr float kButterworthCoeffs25Hz[10] = {
    0.9149258136749268f, 0.0f, -0.9149258136749268f, 1.8225947618484497f,  -0.8371958136558533f,
    0.9149258136749268f, 0.0f, -0.9149258136749268f, -1.8225947618484497f, -0.8371958136558533f};

namespace heart_rate::platform {

// One channel's cleaning: two outputs per sample (the band-passed signal and
// its motion-cancelled sum), each running-normalised.
class PreprocessV5 {
 public:
  PreprocessV5();
  virtual ~PreprocessV5() = default;
  virtual void Proc(const float* value, const float* tx, const float* reference, const float*,
                    const float*, float* out1, float* out2, size_t n);
  virtual float GetClippingValue() const { return 127.0f; }

 private:
  DcFilter dc_{0.5f};
  Butterworth4th band_pass_;
  FastNlrls canceller_{0.97f, 0.0001f};
  FastExpMovingNorm norm1_{0.01f};
  FastExpMovingNorm norm2_{0.01f};
};

}  // namespace heart_rate::platform

struct HeartrateMorrowlitPreprocessorConfiguration {
  uint8_t num_channels = 0;
  std::array<PpgChannel, 48> channels{};
  bool low_pass_accel_in_workouts = false;
  bool low_pass_ppg_in_workouts = false;
};
HeartrateMorrowlitPreprocessorConfiguration GetModelConfig(int heart_rate_version);

// Rows of 23 floats (two per channel in list order, then x, y, z) into
// windows of 48 rows for the model. A channel that appears or disappears is
// left out for kChannelDelaySamples samples, its place filled from the
// channels that are kept.
class HeartrateMorrowlitPreProcessor {
 public:
  static constexpr size_t kRows = 48;
  static constexpr size_t kRowFloats = 2 * kNumPpgChannels + 3;
  static constexpr size_t kInputFloats = kRows * kRowFloats;  // 1104
  static constexpr int kChannelDelaySamples = 481;
  using InferenceCallback = pw::Function<void(int64_t ts, uint32_t count, float* data)>;

  explicit HeartrateMorrowlitPreProcessor(
      const HeartrateMorrowlitPreprocessorConfiguration& config);
  void Reset();
  void AddAlignedAccelAndPpgSample(int64_t ts, const MultiPathPpgData& data, float x, float y,
                                   float z);
  void ProcessWorkoutState(bool active) { workout_ = active; }
  void WarmUp(int count);
  void RegisterRunInferenceCallback(InferenceCallback callback) { callback_ = std::move(callback); }
  size_t InferenceBufferSizeBytes() const { return kInputFloats * sizeof(float); }
  size_t buffered_floats() const { return count_; }

 private:
  InferenceCallback callback_;
  pw::InlineDeque<float, 2 * kNumPpgChannels> outputs_;
  std::array<bool, kNumPpgChannels> previously_available_{};
  std::array<int, kNumPpgChannels> delay_{};
  bool first_sample_ = true;
  heart_rate::platform::LowPassFilter4Hz<4> accel_low_pass_;
  std::array<heart_rate::platform::LowPassFilter4Hz<4>, kNumPpgChannels> ppg_low_pass_;
  std::array<heart_rate::platform::PreprocessV5, kNumPpgChannels> channels_;
  int64_t window_ts_ = 0;
  std::array<float, kInputFloats> buffer_{};
  size_t count_ = 0;
  HeartrateMorrowlitPreprocessorConfiguration config_;
  bool workout_ = false;
};

// --- Post-processing -------------------------------------------------------

// Bin i stands for 2·i bpm above the offset (31 for versions 1 and 2, 30 for
// 0). Confidence from the largest score: 4 at 0.15 or more, 3 at 0.1 or
// more, else 2. False (nothing written) for another version.
bool ComputeWeightedAverageHeartRateAndConfidence(int version, std::span<const float> scores,
                                                  float& bpm, uint8_t& confidence);

class HeartRateSmoother {
 public:
  float SmoothValue(float x);

 private:
  std::array<float, 10> ring_{};
  size_t index_ = 0;
  size_t calls_ = 0;
  float e1_ = 0.0f;
  float e2_ = 0.0f;
};

class OpModeHandler {
 public:
  using Callback = pw::Function<void(OpMode)>;
  virtual ~OpModeHandler() = default;
  virtual void ProcessHeartRateData(int64_t ts, float bpm, uint8_t confidence) = 0;
  virtual void ProcessWorkoutState(bool active) = 0;
  void RegisterOpModeSwitchCallback(Callback callback) { callback_ = std::move(callback); }

 protected:
  Callback callback_;
};

class StaticOpModeHandler final : public OpModeHandler {
 public:
  void ProcessHeartRateData(int64_t, float, uint8_t) override {}
  void ProcessWorkoutState(bool) override {}
};

// Raises the front end's mode after 5 confident samples at 120 bpm or more
// (or at a workout's start), lowers it after 45 below; after each request 10
// heart-rate samples pass before the next.
class DynamicOpModeHandler final : public OpModeHandler {
 public:
  static constexpr float kElevatedBpm = 120.0f;
  static constexpr uint32_t kCoolDownSamples = 10;
  // A telemetry atom and its values, for the statistics service: 100200
  // (and 100205 for a change within 20 s of the last) with three 32-bit
  // values, previous mode, requested mode, reason, for each change after the
  // first; the algorithm's 100202 with four 32-bit counters and a 64-bit time.
  using AtomSink = pw::Function<void(uint32_t atom, std::span<const int64_t> values)>;

  void SetAtomSink(AtomSink sink) { atoms_ = std::move(sink); }
  void ProcessHeartRateData(int64_t ts, float bpm, uint8_t confidence) override;
  void ProcessWorkoutState(bool active) override;

  uint32_t lowered_requests() const { return lowered_requests_; }
  uint32_t elevated_requests() const { return elevated_requests_; }
  uint32_t workout_requests() const { return workout_requests_; }

 private:
  void Request(OpMode mode, OpSwitchReason reason);
  void LogOpChangeRequest(std::optional<OpMode> previous, OpMode mode, OpSwitchReason reason);

  AtomSink atoms_;
  std::optional<OpMode> current_;
  bool workout_ = false;
  uint32_t elevated_count_ = 0;
  uint32_t lowered_count_ = 0;
  uint32_t cool_down_ = 0;
  int64_t last_hr_ts_ = 0;
  std::optional<int64_t> last_request_ts_;
  uint32_t lowered_requests_ = 0;
  uint32_t elevated_requests_ = 0;
  uint32_t workout_requests_ = 0;
};

}  // namespace tarvix::research::sensor_algorithms
