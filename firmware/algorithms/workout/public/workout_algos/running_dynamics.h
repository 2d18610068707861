#pragma once

// Advanced running dynamics: ground contact time, vertical oscillation and
// vertical ratio from the wrist's accelerometer and gyroscope while running.
// The two streams are thinned to 50 Hz, put in time order, paired and cut
// into windows of 250 pairs (1500 interleaved floats, 5 s). For each window
// a running detector (a model, or the cadence when it is decisive) decides
// whether the wearer runs; only then an encoder model makes an embedding,
// from which two head models estimate vertical oscillation and ground
// contact time. Every model runs asynchronously through the inference
// extension; a request's cookie comes from a fixed pool. All on the
// advanced-running-dynamics nanoapp's loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "chre/extensions/chrex.h"
#include "morvel/sensors/closure.h"
#include "morvel/sensors/common/signal_utils.h"
#include "tarvix/algorithms/sample_utils.h"
#include "workout_algos/interfaces/running_dynamics_algorithm.h"

namespace morvel::sensors::advanced_running_dynamics {

using InferenceInterface = tarvix::inference::AsynchronousInference;

// A fixed-capacity queue; pushing onto a full one is the caller's choice
// (PushOverwrite drops the oldest).
template <typename T, size_t N>
class FixedQueue {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == N; }
  const T& front() const { return items_[head_]; }
  const T& at(size_t i) const { return items_[(head_ + i) % N]; }
  void pop_front() {
    if (size_ == 0) return;
    head_ = (head_ + 1) % N;
    --size_;
  }
  void PushOverwrite(const T& item) {
    if (size_ == N) pop_front();
    items_[(head_ + size_) % N] = item;
    ++size_;
  }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<T, N> items_{};
  size_t head_ = 0;
  size_t size_ = 0;
};

struct AccelData {
  uint64_t timestamp_ns;
  float x, y, z;
};
struct GyroData {
  uint64_t timestamp_ns;
  float x, y, z;
};

// Puts the two streams in time order (the gyroscope first on equal times).
template <size_t kGyroCapacity, size_t kAccelCapacity>
class AdvancedRunningDynamicsSynchronizer {
 public:
  using AccelCallback = Closure<void(const AccelData&)>;
  using GyroCallback = Closure<void(const GyroData&)>;
  AdvancedRunningDynamicsSynchronizer(const AccelCallback& accel, const GyroCallback& gyro)
      : accel_callback_(accel), gyro_callback_(gyro) {}
  void AddAccelerometerSample(const AccelData& sample);
  void AddGyroSample(const GyroData& sample);

 private:
  void ProvideSamplesInOrder();
  AccelCallback accel_callback_;
  GyroCallback gyro_callback_;
  FixedQueue<GyroData, kGyroCapacity> gyro_;
  FixedQueue<AccelData, kAccelCapacity> accel_;
};

// Pairs time-ordered accelerometer and gyroscope samples, dropping the
// front samples of a stream that runs ahead.
class AccelGyroAligner {
 public:
  static constexpr size_t kCapacity = 10;
  struct AlignedData {
    uint64_t timestamp_ns;
    float ax, ay, az;
    float gx, gy, gz;
  };
  using OutputCallback = Closure<void(const AlignedData&)>;
  explicit AccelGyroAligner(const OutputCallback& callback) : callback_(callback) {}
  void AddAccelerometerSample(const AccelData& sample);
  void AddGyroSample(const GyroData& sample);

 private:
  void AlignAndOutputData();
  void FlushStaleSamplesIfNeeded();
  bool ShouldDropData() const;
  void RemoveLatencyBetweenFirstSamples();
  FixedQueue<GyroData, kCapacity> gyro_;
  FixedQueue<AccelData, kCapacity> accel_;
  OutputCallback callback_;
};

// Vertical oscillation over step length, from values at most 8 s old.
class VerticalRatio {
 public:
  static constexpr uint64_t kStaleNs = 8'000'000'000;
  struct Result {
    float ratio;
    bool valid;
  };
  void OnVerticalOscillation(uint64_t ts, float value) { vo_ = {ts, value}; }
  void OnStepLength(uint64_t ts, float value) { step_ = {ts, value}; }
  Result Compute(uint64_t ts) const;
  void Reset() { vo_ = step_ = {}; }

 private:
  struct Value {
    uint64_t ts;
    float value;
  };
  Value vo_{};
  Value step_{};
};

// The request record an inference carries as its cookie.
struct InferenceCookie {
  uint64_t timestamp_ns;
  InferenceInterface* engine;
};

// The one way the running dynamics request inferences: a cookie from a
// fixed pool, handed back when the result is handled or the request is
// refused.
class InferenceHelper {
 public:
  static constexpr size_t kCookies = 8;
  bool AttemptInferenceInvocation(InferenceInterface& engine, uint64_t ts,
                                  std::span<const uint8_t> input);
  // The pool's cookie behind `cookie`, or null for any other pointer.
  InferenceCookie* Find(const void* cookie);
  void Free(InferenceCookie* cookie);
  size_t in_flight() const;

 private:
  std::array<InferenceCookie, kCookies> cookies_{};
  std::array<bool, kCookies> used_{};
};

class RunningDetector {
 public:
  virtual ~RunningDetector() = default;
  virtual void SetCadenceAvailable(bool available) = 0;
  virtual void OnCadenceSample(uint64_t ts, int cadence) = 0;
  // True when an inference is in flight (its result decides).
  virtual bool AttemptInferenceInvocation(uint64_t ts, std::span<const float> window) = 0;
  virtual InferenceInterface* GetInferenceEngine() = 0;
  virtual void OnInferenceResult(uint64_t ts, float probability) = 0;
  bool running() const { return running_; }
  float probability() const { return probability_; }

 protected:
  bool running_ = true;
  float probability_ = 1.0f;
};

// The running model (id 18) with magnitude and duration hysteresis; a
// decisive cadence (at most 59 or at least 161 steps a minute) overrides it.
class RunningDetectorMl final : public RunningDetector {
 public:
  static constexpr uint64_t kSwitchNs = 6'000'000'000;
  RunningDetectorMl(InferenceInterface& engine, InferenceHelper& helper)
      : engine_(&engine), helper_(helper) {}
  void SetCadenceAvailable(bool available) override;
  void OnCadenceSample(uint64_t ts, int cadence) override;
  bool AttemptInferenceInvocation(uint64_t ts, std::span<const float> window) override;
  InferenceInterface* GetInferenceEngine() override { return engine_; }
  void OnInferenceResult(uint64_t ts, float probability) override {
    UpdateRunningStatus(ts, probability);
  }
  bool cadence_decides() const { return cadence_decides_; }

 private:
  void UpdateRunningStatus(uint64_t ts, float p);
  bool ApplyMagnitudeBasedHysteresis(float p);
  void ApplyDurationBasedHysteresis(uint64_t ts, float p);

  InferenceInterface* engine_;
  InferenceHelper& helper_;
  bool cadence_decides_ = false;
  std::optional<uint64_t> pending_switch_ns_ = 0;
};

// What a window produced (the record behind the nanoapp's output).
struct AdvancedRunningDynamicsRecord {
  uint64_t timestamp_ns;
  float ground_contact_time_ms;
  float output_counter;  // 0-101
  float vertical_oscillation;
  bool vertical_ratio_valid;
  float vertical_ratio;  // −1 when not valid
};

struct ArdInferenceInterfaces {
  InferenceInterface& encoder;
  InferenceInterface& vertical_oscillation;
  InferenceInterface& ground_contact_time;
};

class AdvancedRunningDynamicsStub final : public AdvancedRunningDynamicsAlgorithm {
 public:
  static constexpr size_t kPairsPerWindow = 250;
  static constexpr size_t kWindowFloats = kPairsPerWindow * 6;  // 1500
  static constexpr float kTargetRateHz = 50.0f;
  using ProbabilityCallback = Closure<void(uint64_t, float)>;

  AdvancedRunningDynamicsStub(const ArdInferenceInterfaces& engines, RunningDetector& detector,
                              InferenceHelper& helper);

  void HandleStartWorkout(uint64_t now_ns) override;
  void HandleStopWorkout(uint64_t now_ns) override;
  void HandlePauseWorkout(uint64_t now_ns) override;
  void HandleResumeWorkout(uint64_t now_ns) override { HandleStartWorkout(now_ns); }
  void AddAccelerometerSample(uint64_t timestamp_ns, float x, float y, float z) override;
  void AddGyroscopeSample(uint64_t timestamp_ns, float x, float y, float z) override;
  void AddStepLengthSample(uint64_t timestamp_ns, float length_m) override {
    vertical_ratio_.OnStepLength(timestamp_ns, length_m);
  }
  void SetCadenceAvailable(bool available) override { detector_.SetCadenceAvailable(available); }
  void AddCadenceSample(uint64_t timestamp_ns, float cadence) override {
    detector_.OnCadenceSample(timestamp_ns, static_cast<int>(cadence));
  }
  void RegisterOutputCallback(RunningDynamicsListener* listener) override { listener_ = listener; }
  void RegisterRunningProbabilityCallback(const ProbabilityCallback& callback) {
    probability_callback_ = callback;
  }
  // `result` is the inference extension's chrexTflmInferenceResult.
  void OnInferenceResult(const void* result) override;

  const AdvancedRunningDynamicsRecord& record() const { return record_; }
  size_t window_floats() const { return window_size_; }
  bool workout_active() const { return workout_active_; }

 private:
  void AddAlignedAccelAndGyroSample(const AccelGyroAligner::AlignedData& pair);
  void AttemptVoGctInference(uint64_t ts, std::span<const float> window);
  void OnEncoderResult(uint64_t ts, bool success, std::span<const float> output);
  void OnRunningDetectorInferenceResult(uint64_t ts, bool success, std::span<const float> output);
  void OnVerticalOscillationResult(uint64_t ts, bool success, std::span<const float> output);
  void OnGroundContactTimeResult(uint64_t ts, bool success, std::span<const float> output);
  void CheckAndSendOutputData(uint64_t ts);
  void Reset();
  void ResetFilters();
  static std::span<const uint8_t> Bytes(std::span<const float> floats) {
    return {reinterpret_cast<const uint8_t*>(floats.data()), floats.size_bytes()};
  }

  RunningDynamicsListener* listener_ = nullptr;
  ProbabilityCallback probability_callback_;
  tarvix::algorithms::Downsampler accel_downsampler_{kTargetRateHz};
  tarvix::algorithms::Downsampler gyro_downsampler_{kTargetRateHz};
  AdvancedRunningDynamicsSynchronizer<100, 100> synchronizer_;
  std::array<float, kWindowFloats> window_{};
  size_t window_size_ = 0;
  std::array<float, kWindowFloats> saved_window_{};
  bool workout_active_ = false;
  ArdInferenceInterfaces engines_;
  InferenceHelper& helper_;
  VerticalRatio vertical_ratio_;
  bool vo_ready_ = false;
  bool gct_ready_ = false;
  AdvancedRunningDynamicsRecord record_{};
  AccelGyroAligner aligner_;
  RunningDetector& detector_;
  MovingAverageData vo_average_{};
  MovingAverageData vr_average_{};
  MovingAverageData gct_average_{};
  float vo_storage_[3] = {};
  float vr_storage_[3] = {};
  float gct_storage_[3] = {};
};

// The condensed running-outputs atom (100241) of a run's telemetry report.
class RunningTelemetryAtom final : public RunningTelemetrySink {
 public:
  void LogAdvancedRunningOutputsReported(const RunningOutputsReport& report) override;
  size_t reports() const { return reports_; }

 private:
  size_t reports_ = 0;
};

}  // namespace morvel::sensors::advanced_running_dynamics
