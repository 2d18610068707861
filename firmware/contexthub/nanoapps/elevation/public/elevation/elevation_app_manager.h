#pragma once

// The elevation nanoapp: barometer samples, steps and (in workouts that
// allow location) GNSS fixes feed the elevation algorithm; elevation gain,
// floors and absolute elevation go to the health metrics (305, 304, 101).
// Absolute elevation moves of one foot or less are not published (but the
// first one after a workout start); gain and floors stamped within 15
// minutes after a swimming workout are dropped. The pressure bias is kept
// across restarts through the metrics library's persistent configuration.
// Runs on the nanoapp's event thread only.

#include <cstdint>
#include <optional>

#include "fitness_common/metrics.h"
#include "hmo/health_metrics_provider.h"
#include "morvel/sensors/elevation/elevation_gain_wrapper.h"
#include "nanoapps/common/sensor_stats_util.h"

namespace chre::elevation {

using morvel::sensors::elevation::ElevationListener;
using morvel::sensors::elevation::ElevationTelemetry;
using morvel::sensors::elevation::ElevationWrapper;

class ElevationAppManager : public hmo::HealthMetricsProvider, public ElevationListener {
 public:
  static constexpr uint64_t kBarometerIntervalNs = 125'000'000;  // 8 Hz
  static constexpr uint64_t kBarometerLatencyNs = 1'000'000'000;
  static constexpr uint64_t kStepLatencyNs = 50'000'000;
  static constexpr uint32_t kGnssIntervalMs = 1000;
  static constexpr float kMinAbsoluteElevationChangeM = 0.3048f;  // one foot
  static constexpr int64_t kSwimSuppressNs = 900'000'000'000;     // 15 minutes
  static constexpr size_t kPressureBiasSize = 5;

  ElevationAppManager(ElevationWrapper& algorithm, ElevationTelemetry& telemetry,
                      fitness::MetricConsumer& gain, fitness::MetricConsumer& floors,
                      fitness::MetricConsumer& absolute);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  using hmo::HealthMetricsProvider::StartTracking;
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise,
                     bool use_location) override;
  void StopTracking(hmo::CanonicalType type) override;
  void OnPersistentConfiguration(hmo::CanonicalType type, pw::ConstByteSpan bytes) override;
  void OnSetGeoidHeight(float height_m, float expiration_m, int latitude_e7,
                        int longitude_e7) override;

  void OnElevationGainEvent(int64_t timestamp_ns, float metres) override;
  void OnFlightsOfStairsEvent(int64_t timestamp_ns, int32_t floors) override;
  void OnAbsoluteElevationEvent(int64_t timestamp_ns, float metres) override;
  void OnElevationConfigurationEvent(
      const distance_elevation_ElevationConfiguration& configuration) override;
  void OnElevationConfigurationPollEvent(
      const distance_elevation_Response_ElevationConfigurationPoll& poll) override;

  uint8_t workout_mode() const { return workout_mode_; }
  bool gnss() const { return gnss_; }

 private:
  void HandlePressureData(const void* data);
  void HandleStepCounterEvent(const void* data);
  void HandleGnssLocationEvent(const void* data);
  void HandleUserSettingChange(const void* data);
  void StartLocation();
  void StopLocation();
  void DebugDump();
  void ReportGainOrFloors(fitness::MetricConsumer& consumer, int64_t timestamp_ns, float value);

  ElevationWrapper& algorithm_;
  ElevationTelemetry& telemetry_;
  fitness::MetricConsumer& gain_;
  fitness::MetricConsumer& floors_;
  fitness::MetricConsumer& absolute_;
  uint8_t workout_mode_ = 0;
  bool gnss_ = false;
  int64_t suppress_until_ns_ = 0;
  float last_absolute_m_ = 0;
  bool published_ = false;
  std::optional<float> pressure_bias_;
  uint8_t persisted_bias_[kPressureBiasSize] = {};
  chre::common::SensorStatsUtil barometer_stats_;
  chre::common::SensorStatsUtil gnss_stats_;
  chre::common::SensorStatsUtil step_stats_;
};

}  // namespace chre::elevation
