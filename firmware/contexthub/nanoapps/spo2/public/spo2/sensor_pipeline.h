#pragma once

// The sampling side of the nighttime SpO2 nanoapp: which PPG channel
// carries which light path for the optical front end's operation, checks
// that the accelerometer and PPG streams really arrive at 25 Hz, converts
// samples into the SpO2 engine's records for the near (0) and far (1)
// optical paths, queues them (50 elements) and hands them on in sync
// inputs of at most 25 samples a stream. Nothing is queued before both
// streams are stable and the first LED settings were seen. Event thread
// only; fixed storage, no allocation on the sample path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "tarvix/algorithms/sample_utils.h"

namespace chre::spo2 {

struct ChannelIds {
  uint32_t near_ir, near_red, far_ir, far_red, quad_green;
};

inline constexpr ChannelIds kOp87Op88ChannelIds{0, 2, 6, 8, 10};
inline constexpr ChannelIds kOpChannelDefaults{0, 1, 2, 3, 4};

bool IsSupportedOperationMode(uint16_t id);
// Fatal for an unsupported id (callers check first).
ChannelIds GetChannelIdsForOpMode(uint16_t id);

inline constexpr float kTargetRateHz = 25.0f;
inline constexpr float kRateTolerance = 0.05f;
inline constexpr uint64_t kRateCheckSamples = 500;
inline constexpr size_t kQueueCapacity = 50;
inline constexpr size_t kSyncBatch = 25;
inline constexpr size_t kPipelines = 2;  // 0 near, 1 far

enum class Led : uint8_t { kGreen = 0, kRed = 1, kIr = 2 };

struct Acceleration {
  int64_t time_ms;
  int16_t x, y, z;
};

struct PpgSample {
  int64_t time_ms;
  float red, green, ir;
};

struct PpgQueueElement {
  PpgSample path[kPipelines];
};

// Per LED (red, green, IR): {first phase value x 1000, third value, second
// value / 1000} and whether the LED's block is present.
struct OpticalMeasurementSettings {
  uint32_t header[2] = {};
  struct Block {
    uint32_t current;
    uint16_t third;
    uint16_t second;
  } led[3] = {};
  uint32_t present[3] = {};
  uint32_t reserved = 0;
};
static_assert(sizeof(OpticalMeasurementSettings) == 48, "engine's settings layout");

struct SyncInput {
  std::array<Acceleration, kSyncBatch> accel{};
  std::array<PpgSample, kSyncBatch> ppg{};
  uint8_t accel_count = 0;
  uint8_t ppg_count = 0;
  bool has_settings = false;
  OpticalMeasurementSettings settings{};
};

// The three values of one LED's phase sample as the PPG client gives them.
struct PhaseValues {
  float first, second, third;
};
void PackPhaseSample(const PhaseValues& values, Led led, OpticalMeasurementSettings* settings);

// m/s^2 to the engine's counts (8192 per 9.8 m/s^2), clamped to int16.
int16_t AccelToCounts(float meters_per_s2);

// Where the PPG values come from: the PPG client of the nanoapp.
class PpgChannelSource {
 public:
  virtual ~PpgChannelSource() = default;
  virtual bool GetCurrentOperationId(uint16_t* id) const = 0;
  // The phase id of `channel`.
  virtual bool GetChannelPhase(uint32_t channel, uint32_t* phase) const = 0;
  // The LED value of `channel` in a sample's values.
  virtual bool GetLedData(uint32_t channel, const float* values, int32_t* out) const = 0;
};

class SpO2DataSink {
 public:
  virtual ~SpO2DataSink() = default;
  virtual void ProcessData(const SyncInput& input, uint8_t pipeline) = 0;
};

// A stream's 25 Hz check: at the start of each batch until stable, once
// 500 samples were taken since the last reset.
class RateCheck {
 public:
  explicit RateCheck(const char* name) : name_(name) {}
  void CheckAtBatchStart();
  bool ShouldUseSample(uint64_t timestamp_ns) { return downsampler_.ShouldUseSample(timestamp_ns); }
  bool stable() const { return stable_; }
  void Reset();

 private:
  const char* name_;
  ::tarvix::algorithms::Downsampler downsampler_{kTargetRateHz};
  bool stable_ = false;
};

class SpO2SensorPipeline {
 public:
  SpO2SensorPipeline(PpgChannelSource& ppg, SpO2DataSink& sink) : ppg_(ppg), sink_(sink) {}

  // One accelerometer batch: readings at `times_ns`, axes in m/s^2.
  void HandleAccelBatch(const uint64_t* times_ns, const float (*xyz)[3], size_t count);
  // One PPG batch: each reading's values (as many as the sample carries).
  void HandlePpgBatch(const uint64_t* times_ns, const float* const* values, size_t count);
  // LED settings: phase samples by phase id.
  struct ControllerSample {
    uint32_t phase;
    PhaseValues values;
  };
  void HandleControllerBatch(const ControllerSample* samples, size_t count);
  // The front end switched operation: the channel assignment is read again.
  void HandleOperationSwitch();
  // The PPG channels were started: read the assignment before the next data.
  void MarkChannelsStale() { channels_stale_ = true; }
  // Everything but the operation id.
  void Reset();
  void FlushInputQueues();

  uint16_t operation_id() const { return operation_id_; }
  size_t phase_count() const { return phase_count_; }
  size_t accel_queued() const { return accel_len_; }
  size_t ppg_queued() const { return ppg_len_; }
  bool accel_stable() const { return accel_rate_.stable(); }
  bool ppg_stable() const { return ppg_rate_.stable(); }
  bool settings_seen() const { return settings_seen_; }

 private:
  struct Phase {
    uint32_t phase;
    Led led;
    uint8_t pipeline;
  };
  bool GetUpdatedChannelsIfNeeded(bool force);
  void RebuildPhaseList();
  bool Ready() const { return accel_rate_.stable() && ppg_rate_.stable() && settings_seen_; }
  void EnqueueAccel(const Acceleration& a);
  void EnqueuePpg(const PpgQueueElement& e);
  bool CreateAndPushSyncInput();

  PpgChannelSource& ppg_;
  SpO2DataSink& sink_;
  RateCheck accel_rate_{"Accel"};
  RateCheck ppg_rate_{"PPG"};
  std::array<Acceleration, kQueueCapacity> accel_queue_{};
  std::array<PpgQueueElement, kQueueCapacity> ppg_queue_{};
  size_t accel_head_ = 0, accel_len_ = 0, ppg_head_ = 0, ppg_len_ = 0;
  bool settings_seen_ = false;
  bool channels_stale_ = false;
  uint16_t operation_id_ = 0xFFFF;
  std::array<Phase, 6> phases_{};
  size_t phase_count_ = 0;
  OpticalMeasurementSettings last_settings_[kPipelines]{};
};

}  // namespace chre::spo2
