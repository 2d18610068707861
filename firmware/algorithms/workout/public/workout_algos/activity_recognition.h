#pragma once

// Activity recognition from the accelerometer with the stateful activity
// model: samples are averaged into 40 ms bins (25 Hz), 32 bins of clipped
// features make a window every 1.28 s, the model runs asynchronously
// through the inference extension, its 18 outputs are merged into 8 class
// probabilities, and a table of detection rules names the activity. A
// logger keeps the two most probable classes of every window as hex text.
// The vehicle-and-sleep filter turns vehicle results during sleep, long
// after the wearer was last active, into still. Everything runs on the
// owning nanoapp's event loop; nothing allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "morvel/sensors/closure.h"
#include "tarvix/algorithms/sample_utils.h"
#include "workout_algos/interfaces/activity_recognition_algorithm.h"

namespace tarvix::research::sensor_algorithms {

// The research numbering of the recognised activities.
enum class RecognizedActivity : uint8_t {
  kElliptical = 0,
  kStationaryCycling = 1,
  kNonStationaryCycling = 2,
  kRow = 3,
  kRun = 4,
  kStill = 5,
  kVehicle = 6,
  kWalk = 7,
  kUnknown = 8,
  kUnknownCycling = 9,
  kUnknownCardioMachine = 10,
  kStationaryCyclingLowProbability = 11,
  kNoRuleFired = 12,
};

inline constexpr size_t kActivityClasses = 8;
inline constexpr size_t kModelOutputs = 18;
using ClassProbabilities = std::array<float, kActivityClasses>;

// Resamples the accelerometer into 40 ms bins and collects a window of 32
// resampled samples of 6 values; a full window goes to the callback with
// the start time of its last bin.
class DownsamplingPreProcessor {
 public:
  static constexpr size_t kSamples = 32;
  static constexpr size_t kValuesPerSample = 6;
  static constexpr size_t kWindowFloats = kSamples * kValuesPerSample;  // 192
  static constexpr uint64_t kBinNs = 40'000'000;
  static constexpr uint64_t kLatencyNs = 2'560'000'000;
  static constexpr float kScale = 0.101936795f;  // m/s² to g
  static constexpr uint64_t kUnset = ~uint64_t{0};

  using WindowCallback = morvel::sensors::Closure<void(uint64_t, std::span<const uint8_t>)>;

  virtual ~DownsamplingPreProcessor() = default;
  void AddAccelerometerSample(const WindowCallback& callback, uint64_t timestamp_ns, float x,
                              float y, float z);
  uint64_t GetAccelSampleIntervalNs() const { return kBinNs; }
  uint64_t GetAccelSampleLatencyNs() const { return kLatencyNs; }
  size_t buffered_floats() const { return count_; }
  uint64_t bin_start_ns() const { return bin_start_ns_; }

 protected:
  // One resampled sample (in g) into the window.
  virtual void AddResampledAccelerometerSampleFromBinData(float x, float y, float z) = 0;
  bool Append(float value) {
    if (count_ >= kWindowFloats) return false;
    buffer_[count_++] = value;
    return true;
  }

 private:
  uint64_t bin_start_ns_ = kUnset;
  float sums_[3] = {};
  uint32_t bin_samples_ = 0;
  size_t count_ = 0;
  float buffer_[kWindowFloats] = {};
};

// Each resampled sample becomes x, y, z clipped to ±2 g over 2, then to
// ±6 g over 6.
class ClippingDownsamplingPreProcessor final : public DownsamplingPreProcessor {
 public:
  static constexpr float kClipLimits[2] = {2.0f, 6.0f};

 protected:
  void AddResampledAccelerometerSampleFromBinData(float x, float y, float z) override;
};

// Adds the model's 18 outputs into the 8 classes through a table.
class MergingModelOutputMapper {
 public:
  using Table = std::array<std::optional<int>, kModelOutputs>;
  // The table the activity model uses.
  static const Table kDefaultTable;

  // Empty (with the reason logged) for a table with a value outside 0-7 or
  // without entries.
  static std::optional<MergingModelOutputMapper> Create(const Table& table);
  // The 8 sums, or empty for an output of other than 72-75 bytes.
  std::optional<ClassProbabilities> Map(std::span<const uint8_t> output) const;

 private:
  explicit MergingModelOutputMapper(const Table& table) : table_(table) {}
  Table table_;
};

// One detection rule: `activity` when the sum of the listed classes'
// probabilities is at least `threshold`.
struct ActivityDetectionConfig {
  uint32_t activity;
  const uint32_t* activity_ids;
  uint8_t activity_count;
  float threshold;
};
// The rules tried when `activity_id` is the most probable class.
struct ActivityDetectionConfigs {
  uint32_t activity_id;
  const ActivityDetectionConfig* configs;
  uint8_t config_count;
};

// The rule table of the activity model, one entry per class.
extern const ActivityDetectionConfigs kActivityDetectionRules[kActivityClasses];

class MaxProbabilityPostProcessor {
 public:
  explicit MaxProbabilityPostProcessor(
      std::span<const ActivityDetectionConfigs, kActivityClasses> rules = kActivityDetectionRules)
      : rules_(rules) {}
  // The most probable class (the lower on ties), its rules in order; the
  // first that fires names the activity, else 12.
  uint8_t GetDetectedActivity(std::span<const float> probabilities) const;
  // The activity, or empty (logged) for other than 8 probabilities.
  std::optional<uint8_t> OnInferenceResult(std::span<const float> probabilities) const;
  std::span<const ActivityDetectionConfigs, kActivityClasses> rules() const { return rules_; }

 private:
  std::span<const ActivityDetectionConfigs, kActivityClasses> rules_;
};

// The two most probable classes of each window as hex text: 3 characters a
// class (activity digit, probability × 255 as two digits); 48 windows make a
// report of a header line and three lines of 96 characters.
class MostProbableActivitiesLogger {
 public:
  static constexpr size_t kTop = 2;
  static constexpr size_t kWindowsPerReport = 48;
  static constexpr size_t kLineLength = 96;
  static constexpr size_t kReportChars = kWindowsPerReport * kTop * 3;  // 288
  using LineCallback = morvel::sensors::Closure<void(const char*)>;

  explicit MostProbableActivitiesLogger(
      std::span<const ActivityDetectionConfigs, kActivityClasses> rules = kActivityDetectionRules);
  void RegisterLoggingCallback(const LineCallback& callback) { callback_ = callback; }
  void AddInferenceData(std::span<const float> probabilities, uint64_t timestamp_ns);
  const char* legend() const { return legend_; }
  size_t buffered_chars() const { return count_; }

 private:
  std::span<const ActivityDetectionConfigs, kActivityClasses> rules_;
  LineCallback callback_;
  char legend_[kActivityClasses * 3 + 1] = {};
  char buffer_[kReportChars] = {};
  size_t count_ = 0;
  uint64_t first_timestamp_ns_ = 0;
};

// The activity-recognition algorithm for the stateful model (id 1).
class ActivityRecognitionAlgorithm final : public ActivityRecognitionAlgorithmInterface {
 public:
  using ResultCallback = morvel::sensors::Closure<void(uint64_t, std::span<const float>)>;

  // The engine runs the activity model; it must outlive the algorithm.
  explicit ActivityRecognitionAlgorithm(tarvix::inference::AsynchronousInference& engine);

  void AddAccelerometerSample(int64_t timestamp_ns, float x, float y, float z) override;
  void OnInferenceResult(std::span<const uint8_t> output, void* cookie, bool success) override;
  uint64_t GetAccelSampleIntervalNs() const override {
    return pre_processor_.GetAccelSampleIntervalNs();
  }
  uint64_t GetAccelSampleLatencyNs() const override {
    return pre_processor_.GetAccelSampleLatencyNs();
  }
  void RegisterLowLatencyStreamCallback(LowLatencyStreamListener* listener) override {
    listener_ = listener;
  }
  void RegisterResultCallback(const ResultCallback& callback) { result_callback_ = callback; }
  // Logs each report line of `logger` (null: none).
  void SetInferenceResultLogger(MostProbableActivitiesLogger* logger);
  MostProbableActivitiesLogger& own_logger() { return logger_; }

  uint64_t last_result_timestamp_ns() const { return last_timestamp_ns_; }
  const DownsamplingPreProcessor& pre_processor() const { return pre_processor_; }

 private:
  // The record a request's cookie points at; a few are kept in turn, so
  // a result that arrives after the next window's request still carries
  // its own window's time.
  struct PendingRequest {
    uint64_t timestamp_ns;
  };
  static constexpr size_t kPendingRequests = 4;
  void HandleInferenceInputData(uint64_t timestamp_ns, std::span<const uint8_t> input);
  static void LogLine(void*, const char* line);

  MergingModelOutputMapper mapper_;
  ClippingDownsamplingPreProcessor pre_processor_;
  tarvix::inference::AsynchronousInference& engine_;
  MaxProbabilityPostProcessor post_processor_;
  MostProbableActivitiesLogger logger_;
  MostProbableActivitiesLogger* result_logger_ = nullptr;
  LowLatencyStreamListener* listener_ = nullptr;
  ResultCallback result_callback_;
  uint64_t last_timestamp_ns_ = 0;
  std::array<PendingRequest, kPendingRequests> pending_{};
  size_t next_pending_ = 0;
};

// Vehicle results during sleep (state 3) at least 900 s after the wearer
// was last in sustained activity become still (published numbering).
class VehicleSleepFilterImpl final : public VehicleSleepFilter {
 public:
  static constexpr uint8_t kAsleep = 3;
  static constexpr uint8_t kActiveCountMax = 30;
  static constexpr uint64_t kVehicleHoldNs = 900'000'000'000;

  void FilterVehiclePrediction(tarvix::extensions::ActivityRecognitionResult& result) override;
  uint8_t sleep_state() const override { return sleep_state_; }
  void SetSleepState(uint8_t state, uint64_t) override { sleep_state_ = state; }
  uint64_t last_active_ns() const { return last_active_ns_; }
  uint8_t active_count() const { return active_count_; }

 private:
  uint64_t last_active_ns_ = 0;
  uint8_t sleep_state_ = 0;
  uint8_t active_count_ = 0;
};

}  // namespace tarvix::research::sensor_algorithms
