#pragma once

// The breathing-quality (sleep-apnea) algorithm: three-wavelength PPG at
// 25 Hz and the accelerometer aligned by a synchroniser; each second of
// them through the oximetry front end (DC ratio, signal-quality sums,
// accelerometer moments); every 60 s a model inference on the last 70 s of
// quantised PPG and DC ratio; each result one output {window end − 65 s,
// score 0..65535, latest sleep-wake mask, latest signal-quality mask}.
//
// BqmAlgorithmWithDependencies<ModelId::kModel3> owns every stage (about
// 15 KB): an owner on a small-RAM target builds it in heap memory once.
// Single-threaded; nothing allocates; errors are statuses and debug events.

#include <cstddef>
#include <cstdint>
#include <span>

#include "bqm/bqm_types.h"
#include "bqm/masks.h"
#include "bqm/preprocessing.h"
#include "bqm/telemetry.h"
#include "pw_function/function.h"
#include "pw_status/status.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tarvix/algorithms/sensor_synchronizer.h"
#include "wellness/spo2.h"

namespace tarvix::device::algorithms::bqm {

// One second of PPG (front-end channels 0 green, 1 red, 2 infrared) and
// accelerometer counts into the oximetry front end; its 1 Hz output as the
// DC ratio, the signal-quality sums and the accelerometer moments.
class Oximetry {
 public:
  using DcRatioCallback = pw::Function<void(const DcRatioData&)>;
  using SignalQualityCallback = pw::Function<void(const SignalQualityData&)>;
  using SleepWakeCallback = pw::Function<void(const SleepWakeData&)>;

  Oximetry() { Reset(); }
  pw::Status AddPpgSample(const PpgSampleData& data);
  pw::Status AddAccelerometerSample(const AccelerometerCountsData& data);
  pw::Status AddPpgControllerData(const PpgControllerData& data);
  void Reset();
  void RegisterCallbacks(DcRatioCallback dc_ratio, SignalQualityCallback signal_quality,
                         SleepWakeCallback sleep_wake);

 private:
  void ProcessOximetry1Hz();

  spo2_oximetry_t front_end_;
  spo2_second_t second_;
  size_t ppg_count_ = 0;
  size_t accel_count_ = 0;
  uint16_t led_currents_[3] = {0, 0, 0};  // mA × 1000
  DcRatioCallback dc_ratio_;
  SignalQualityCallback signal_quality_;
  SleepWakeCallback sleep_wake_;
};

// Every stage the algorithm wires, with the buffers they work in.
struct BqmStages {
  explicit BqmStages(const AlgorithmConfiguration& config);

  AlgorithmConfiguration config;
  BqmPpgPreprocessor ppg_preprocessor;
  Oximetry oximetry;
  std::array<float, BqmInferenceBuffer::kDcRatio> oximetry_output;
  std::array<float, 70> dc_ratio_1hz;
  OximetryPreprocessor oximetry_preprocessor;
  InferenceBufferManager<BqmInferenceBuffer> inference_buffer;
  Preprocessor preprocessor;
  Postprocessor postprocessor;
  SignalQuality signal_quality;
  WakefulMovementCalculator wakeful_movement;
};

class BqmAlgorithm {
 public:
  using OutputCallback = pw::Function<void(const ApneaAlgorithmOutputs&)>;
  static constexpr uint64_t kTimestampJumpNs = 60'000'000'000ull;
  static constexpr uint64_t kOutputOffsetNs = 65'000'000'000ull;

  BqmAlgorithm(tarvix::inference::AsynchronousInference& inference, BqmStages& stages);
  virtual ~BqmAlgorithm() = default;
  BqmAlgorithm(const BqmAlgorithm&) = delete;
  BqmAlgorithm& operator=(const BqmAlgorithm&) = delete;

  virtual pw::Status AddAccelerometerSample(const AccelerometerData& data);
  virtual pw::Status AddPpgSample(const PpgSampleData& data);
  virtual pw::Status AddPpgControllerData(const PpgControllerData& data);
  virtual pw::Status OnInferenceResult(std::span<const uint8_t> bytes, const void* cookie,
                                       bool success);
  virtual void Reset();
  virtual void SetEventLogger(EventLoggerInterface& logger);
  virtual void RegisterOutputReadyCallback(OutputCallback callback);

  const BqmStages& stages() const { return stages_; }

 private:
  enum Stream : uint8_t { kAccel = 0, kPpg = 1, kPpgController = 2 };

  void CheckTimestampJump(Stream stream, uint64_t timestamp_ns);
  void LogEvent(EventType type);
  void OnSynchronizedPpg(const PpgSampleData& data);
  void OnSynchronizedAccel(const AccelerometerData& data);
  void OnInferenceReady(const ModelInferenceInput& input);
  void PostprocessorCallback(uint64_t timestamp_ns, uint32_t score);
  void SignalQualityMaskCallback(const SignalQualityMask& mask);
  void SleepWakeMaskCallback(const SleepWakeMask& mask);

  tarvix::inference::AsynchronousInference& inference_;
  BqmStages& stages_;
  tarvix::common::SensorSynchronizer<PpgSampleData, 50, AccelerometerData, 200> synchronizer_;
  EventLoggerInterface* logger_ = nullptr;
  OutputCallback output_callback_;
  uint64_t latest_ns_[3] = {0, 0, 0};
  uint64_t window_time_ns_ = 0;  // the pending inference's cookie
  SignalQualityMask signal_quality_mask_{0, false};
  SleepWakeMask sleep_wake_mask_{0, 0};
  bool signal_quality_mask_arrived_ = false;
  bool sleep_wake_mask_arrived_ = false;
};

namespace internal {
// Built before the algorithm that wires it.
struct StagesHolder {
  explicit StagesHolder(const AlgorithmConfiguration& config) : owned_stages(config) {}
  BqmStages owned_stages;
};
}  // namespace internal

template <ModelId kModelId>
class BqmAlgorithmWithDependencies : private internal::StagesHolder, public BqmAlgorithm {
  static_assert(kModelId == ModelId::kModel3, "the firmware carries model 3 only");

 public:
  BqmAlgorithmWithDependencies(tarvix::inference::AsynchronousInference& inference,
                               const AlgorithmConfiguration& config)
      : internal::StagesHolder(config), BqmAlgorithm(inference, owned_stages) {}
};

}  // namespace tarvix::device::algorithms::bqm
