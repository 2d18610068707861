#pragma once

// The sensor publisher nanoapp: a health-metrics provider that turns the
// heart-rate, step-counter and cadence sensors into tracked metrics (102
// heart rate, 301 steps, 105 steps per minute, with 701 active duration)
// while the host tracks them, and announces a workout's exercise type to the
// firmware's event publisher. Event thread only.

#include <atomic>
#include <cstdint>
#include <optional>

#include "chre/target_platform/static_nanoapp.h"
#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/temporal_consumer.h"
#include "hmo/volatile_consumer.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::sensor_publisher {

inline constexpr uint64_t kSensorPublisherAppId = vek::nanoapp_ids::kSensorPublisher;

// Announces the exercise type of a workout (and its end) to the system.
class ExerciseAnnouncer {
 public:
  virtual ~ExerciseAnnouncer() = default;
  virtual bool Announce(uint8_t exercise_type, bool ended) = 0;
};

using HeartRateConsumer =
    hmo::VolatileHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                       hmo::HeartRateBatchingParameters>;
using StepsConsumer = hmo::CumulativeHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_STEPS,
                                                           hmo::StepsBatchingParameters>;
using CadenceConsumer =
    hmo::VolatileHealthMetricsConsumer<hmo::CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE,
                                       hmo::StepsPerMinuteBatchingParameters>;

// The host tracks each metric through the health metrics protocol (its
// SetTracking messages reach StartTracking and StopTracking); every event
// goes to the provider after the nanoapp's own handling.
class SensorPublisherAppManager : public hmo::HealthMetricsProvider {
 public:
  explicit SensorPublisherAppManager(ExerciseAnnouncer& announcer);
  ~SensorPublisherAppManager() override;

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) override;
  void StopTracking(hmo::CanonicalType type) override;

  bool exercise_announced() const { return exercise_announced_; }
  const HeartRateConsumer& heart_rate() const { return heart_rate_consumer_; }
  const StepsConsumer& steps() const { return steps_consumer_; }
  const CadenceConsumer& cadence() const { return cadence_consumer_; }
  const hmo::TemporalHealthMetricsConsumer& duration() const { return duration_consumer_; }

 private:
  struct SensorState {
    const char* name;
    uint8_t sensor_type;
    uint64_t interval_ns;
    uint64_t latency_ns;
    std::atomic<uint32_t> handle{0};
    std::atomic<bool> subscribed{false};
  };
  SensorState* SensorFor(hmo::CanonicalType type);
  void Start(SensorState& sensor);
  void Stop(SensorState& sensor);
  void HandleHeartRate(const void* data);
  void HandleSteps(const void* data);
  void HandleCadence(const void* data);

  ExerciseAnnouncer& announcer_;
  HeartRateConsumer heart_rate_consumer_;
  StepsConsumer steps_consumer_;
  CadenceConsumer cadence_consumer_;
  hmo::TemporalHealthMetricsConsumer duration_consumer_{
      hmo::CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION};
  SensorState heart_rate_{"HR", 193, 1'000'000'000, 0};
  SensorState steps_{"Step Counter", 24, 1'000'000'000, 1'000'000'000};
  SensorState cadence_{"Cadence", 208, 0xFFFFFFFFFFFFFFFFull, 50'000'000};
  std::optional<uint64_t> last_heart_rate_log_ns_;
  bool exercise_announced_ = false;
};

}  // namespace chre::sensor_publisher

namespace chre {

class SensorPublisherApp : public vek::chre::StaticNanoapp {
 public:
  explicit SensorPublisherApp(sensor_publisher::ExerciseAnnouncer& announcer);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static sensor_publisher::SensorPublisherAppManager* manager();

 private:
  sensor_publisher::ExerciseAnnouncer& announcer_;
};

}  // namespace chre
