#pragma once

// The wellness nanoapp's sensor feed: CHRE sensor events become the
// library's fixed-point sample batches (at most 32 records a call, the last
// record of an event marked), and the library's rate requests become CHRE
// sensor configurations, reconciled with the rate the runtime delivers. PPG
// is resampled onto the library's 25 Hz grid. Event thread only; nothing
// allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "tarvix/algorithms/sample_utils.h"
#include "tarvix_app/algolib.h"

namespace chre::tarvix::algolib {

inline constexpr size_t kMaxRecordsPerCall = 32;
inline constexpr uint64_t kNoInterval = UINT64_MAX;
inline constexpr uint64_t kPpgGridNs = 40'000'000;
inline constexpr uint64_t kPpgMaxGapNs = 200'000'000;
inline constexpr size_t kMaxGridPointsPerReading = 5;
// The general-purpose green channel: the first of the operation whose LED is
// green (LED kind 0) and whose categories hold the general-purpose bit,
// whatever the operation's channel kind (the exercise operation's are 1).
inline constexpr uint8_t kGreenLedKind = 0;
inline constexpr uint32_t kGeneralPurposeCategory = 1u << 1;

// eSamplingFrequency → report interval (kNoInterval for off, one-shot and
// unassigned values) and CHRE configure mode.
uint64_t FrequencyToInterval(uint8_t frequency);
chreSensorConfigureMode FrequencyToMode(uint8_t frequency);
// The reverse; 0 for an interval the table does not have.
uint8_t IntervalToFrequency(uint64_t interval_ns);
// The rate whose interval is the greatest common divisor of both rates'
// intervals; a rate of 0 yields the other; 0 when there is no such rate.
uint8_t ReconcileFrequency(uint8_t a, uint8_t b);

// The nanoapp PPG client's operations the feed uses.
class PpgClient {
 public:
  virtual ~PpgClient() = default;
  virtual bool Init() = 0;
  virtual bool Start(uint64_t interval_ns, uint64_t latency_ns) = 0;
  virtual bool Stop() = 0;
  virtual bool SetLedChannels(const chrexPpgLedChannel* channels, uint32_t count) = 0;
  virtual bool GetChannelCount(uint32_t* count) const = 0;
  virtual bool GetCurrentOperationId(uint16_t* id) const = 0;
  virtual bool GetChannelInfo(uint32_t channel, chrexPpgChannelInfo* info) const = 0;
  virtual bool GetLedDataByChannelId(uint32_t channel, const float* values, int32_t* out) const = 0;
  virtual bool GetAmbientDataByChannelId(uint32_t channel, const float* values,
                                         int32_t* out) const = 0;
  virtual void ProcessOpSwitchEvent(const void* event_data) = 0;
};

// One input sensor: what the library asks, what the runtime delivers.
struct SensorState {
  uint32_t handle = 0;
  bool found = false;
  uint8_t requested_frequency = 0;
  uint8_t provided_frequency = 0;
  uint64_t requested_interval = kNoInterval;
  uint64_t provided_interval = 0;
  uint64_t latency = 0;
  const char* name = "";
  uint8_t type = 0;
  bool log = false;
  ::tarvix::algorithms::FrequencyChecker checker;
  uint64_t previous_sample_ns = 0;
  bool periodic = false;
  float tolerance = 0.05f;
  uint64_t last_spacing_log_ns = 0;

  bool InitSensor(uint8_t sensor_type, const char* sensor_name, uint64_t latency_ns, bool log_flag,
                  float tolerance_fraction);
  void SetSensorSamplingStatus(const chreSensorSamplingStatus& status);
  bool AdjustSensorFrequency(uint8_t frequency);
  bool CanAcceptProvidedFrequency() const;
  // Feeds the checker; logs a spacing error at most once a second. The
  // sample is used either way.
  void IsSampleFrequencyInRange(uint64_t time_ns);
};

// PPG onto the 25 Hz grid: linear interpolation between readings, the grid
// restarted after a gap or a reading out of order.
class PpgResampler {
 public:
  static constexpr size_t kValues = ALGO_PPG_CHANNELS;
  struct Point {
    uint64_t time_ns;
    int32_t values[kValues];
  };
  // Appends the grid points up to `time_ns` (at most five) to `out`, which
  // holds `capacity`; returns how many were appended.
  size_t Add(uint64_t time_ns, const int32_t (&values)[kValues], Point* out, size_t capacity);
  void Reset() { have_previous_ = false; }
  uint64_t next_grid_ns() const { return next_grid_ns_; }

 private:
  bool have_previous_ = false;
  uint64_t previous_ns_ = 0;
  int32_t previous_[kValues] = {};
  uint64_t next_grid_ns_ = 0;
};

enum SensorIndex : size_t {
  kAccel = 0,
  kAltim,
  kPpg,
  kGyro,
  kRot,
  kSkinTemp,
  kCedaImpedance,
  kNumSensors,
};

class SensorFeed {
 public:
  SensorFeed(Algolib& library, PpgClient& ppg) : library_(library), ppg_(ppg) {}

  // Finds and reads the seven sensors; false when a required one fails.
  bool AlgolibInitSensors();

  // The library's rate requests (its events 42-55).
  void RequestAccel();
  void RequestAltimFrequency();
  void RequestPpgFrequency();
  void RequestPpgMask();
  void RequestGyroFrequency();
  void RequestQuaternionFrequency();
  void RequestSkinTempFrequency();
  void RequestCEdaImpedanceFrequency();

  void HandleAccelData(const chreSensorThreeAxisData& data);
  void HandleGyroData(const chreSensorThreeAxisData& data);
  void HandleAltimData(const chreSensorFloatData& data);
  void HandleGameRotData(const void* data);
  // Also writes each reading's temperature (°C) to `last_temperature`.
  void HandleSkinTempData(const chreSensorFloatData& data, float& last_temperature);
  void HandleCEdaImpedanceData(const void* data);
  void HandlePpgData(const void* data);
  void HandlePpgControllerData(const void* data);
  void HandleAfeOperationSwitch(const void* data);
  void HandleSensorSamplingChange(const chreSensorSamplingStatusEvent& event);

  SensorState& state(SensorIndex i) { return sensors_[i]; }
  const PpgResampler& resampler() const { return resampler_; }
  std::optional<uint32_t> green_channel() const { return green_; }
  uint16_t operation_id() const { return operation_id_; }

 private:
  struct ActiveChannel {
    uint8_t library_channel;
    uint32_t phase;
  };
  bool Adjust(SensorIndex i, uint32_t input);
  void SyncFromPpgClient();
  bool ReadPpgSample(const float* values, int32_t (&out)[PpgResampler::kValues]) const;
  void FlushPpg(algo_ppg_sample_t* batch, size_t& n, bool last);

  Algolib& library_;
  PpgClient& ppg_;
  std::array<SensorState, kNumSensors> sensors_{};
  ::tarvix::algorithms::Downsampler rotation_downsampler_{25.0f};
  PpgResampler resampler_;
  uint16_t operation_id_ = 0;
  std::optional<uint32_t> green_;
  std::optional<uint32_t> red_, ir_;
  std::array<ActiveChannel, ALGO_PPG_CHANNELS> active_{};
  size_t active_count_ = 0;
  algo_measurement_setting_t settings_{};
  bool ppg_started_ = false;
  bool ppg_synced_ = false;
};

}  // namespace chre::tarvix::algolib
