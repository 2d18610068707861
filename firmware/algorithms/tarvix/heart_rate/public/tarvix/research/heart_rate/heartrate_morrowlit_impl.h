#pragma once

// The PPG heart-rate algorithm (version 10): aligned PPG and accelerometer
// samples become 48-sample windows for the stateful heart-rate model (model
// 3), run asynchronously through the inference extension; each result's
// heart-rate distribution (94 scores from index 133) becomes a heart rate
// and a confidence, smoothed, which also drives the PPG front end's
// operating mode. After start the model sees 10 zero windows and the first
// 10 real results are discarded while its state settles.
//
// The heart-rate nanoapp's loop only. The parts are owned by value; the only
// heap use is the warm-up buffer, from the allocator the caller gives.

#include <cstdint>
#include <optional>
#include <span>

#include "pw_allocator/allocator.h"
#include "pw_function/function.h"
#include "tarvix/research/heart_rate/heart_rate_components.h"

namespace tarvix::algorithms::extensions {

// Where the model's inferences go: RequestInference queues one; its result
// comes back through OnInferenceResult with the cookie.
class InferenceInterface {
 public:
  virtual ~InferenceInterface() = default;
  virtual bool RequestInference(std::span<const uint8_t> input, const void* cookie) = 0;
};

}  // namespace tarvix::algorithms::extensions

namespace tarvix::research::sensor_algorithms {

class HeartrateWrapper {
 public:
  using HeartrateEventCallback = pw::Function<void(int64_t ts, float bpm, uint8_t confidence)>;
  virtual ~HeartrateWrapper() = default;
  virtual void Reset() = 0;
  virtual void ProcessWorkoutState(bool active) = 0;
  virtual void AddAccelerometerSample(int64_t ts, float x, float y, float z) = 0;
  virtual void AddPpgSample(int64_t ts, const PpgSampleData& data) = 0;
  virtual void AddPpgControllerData(int64_t ts, const PpgControllerData& data) = 0;
  using Printer = void (*)(const char* format, ...);
  virtual void DebugDump(Printer) {}
  virtual void LogHRConfidenceStats(uint64_t ts) = 0;
  virtual void RegisterOpModeSwitchCallback(OpModeHandler::Callback callback) = 0;
  virtual void RegisterHeartrateEventCallback(HeartrateEventCallback callback) {
    heartrate_callback_ = std::move(callback);
  }
  virtual void OnInferenceResult(std::span<const uint8_t> output, const void* cookie,
                                 bool success) = 0;

 protected:
  HeartrateEventCallback heartrate_callback_;
};

class HeartrateMorrowlitImpl final : public HeartrateWrapper {
 public:
  static constexpr int kHeartRateVersion = 10;
  static constexpr size_t kResultIndex = 133;
  static constexpr size_t kResultSize = 94;
  static constexpr int kWarmUpInferences = 10;
  static constexpr float kMps2ToG = 0.101936795f;
  // The statistics record of LogHRConfidenceStats (atom 100202).
  using AtomSink = DynamicOpModeHandler::AtomSink;

  // The version-10 algorithm; `dynamic_op_mode` false never asks for a mode;
  // `interpolating_aligner` picks the LinearInterpolationAligner over the
  // AccelToPpgAligner.
  HeartrateMorrowlitImpl(bool dynamic_op_mode, bool with_smoother, bool low_pass_in_workouts,
                         bool interpolating_aligner = false);

  // Both required (fatal when null); runs the warm-up.
  void SetDependencies(algorithms::extensions::InferenceInterface* engine,
                       pw::Allocator* allocator);
  void SetAtomSink(AtomSink sink);

  void Reset() override;
  void ProcessWorkoutState(bool active) override;
  void AddAccelerometerSample(int64_t ts, float x, float y, float z) override;
  void AddPpgSample(int64_t ts, const PpgSampleData& data) override;
  void AddPpgControllerData(int64_t ts, const PpgControllerData& data) override;
  void DebugDump(Printer print) override;
  void LogHRConfidenceStats(uint64_t ts) override;
  void RegisterOpModeSwitchCallback(OpModeHandler::Callback callback) override;
  void OnInferenceResult(std::span<const uint8_t> output, const void* cookie,
                         bool success) override;

  struct Counters {
    uint32_t accel = 0, ppg = 0, controller = 0;
    uint32_t inference_calls = 0, predictions = 0, output_events = 0, unsuccessful = 0;
    std::array<uint32_t, 4> confidence{};         // other, 2, 3, 4
    std::array<uint32_t, 4> confidence_report{};  // since the last statistics report
    std::array<uint32_t, kNumHeartRateEvents> events{};
  };
  const Counters& counters() const { return counters_; }

 private:
  struct Pending {
    int64_t window_ts;
    size_t sequence;
  };
  void RequestInference(int64_t ts, uint32_t count, float* data);
  void WarmUp();

  std::optional<HeartRateSmoother> smoother_;
  HeartrateMorrowlitPreProcessor preprocessor_;
  algorithms::extensions::InferenceInterface* engine_ = nullptr;
  DynamicOpModeHandler dynamic_handler_;
  StaticOpModeHandler static_handler_;
  OpModeHandler* op_mode_;
  AccelToPpgAligner mean_aligner_;
  LinearInterpolationAligner interpolating_aligner_;
  Aligner* aligner_;
  pw::Allocator* allocator_ = nullptr;
  AtomSink atoms_;
  std::optional<Pending> pending_;
  Counters counters_;
  int skip_count_ = kWarmUpInferences;
  size_t sequence_ = 0;
  std::optional<size_t> last_sequence_;
};

}  // namespace tarvix::research::sensor_algorithms
