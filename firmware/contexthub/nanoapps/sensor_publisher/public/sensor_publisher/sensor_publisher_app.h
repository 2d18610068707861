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
#include "fitness_common/metrics.h"

namespace chre::sensor_publisher {

inline constexpr uint64_t kSensorPublisherAppId = 0x4E6F72766C001049;
inline constexpr uint32_t kHeartRate = 102;
inline constexpr uint32_t kStepsPerMinute = 105;
inline constexpr uint32_t kSteps = 301;
inline constexpr uint32_t kActiveDuration = 701;

// Announces the exercise type of a workout (and its end) to the system.
class ExerciseAnnouncer {
 public:
  virtual ~ExerciseAnnouncer() = default;
  virtual bool Announce(uint8_t exercise_type, bool ended) = 0;
};

struct Consumers {
  fitness::MetricConsumer& heart_rate;
  fitness::MetricConsumer& steps;
  fitness::MetricConsumer& cadence;
  fitness::MetricConsumer& duration;
};

class SensorPublisherAppManager : public fitness::MetricsProvider {
 public:
  SensorPublisherAppManager(Consumers consumers, ExerciseAnnouncer& announcer)
      : consumers_(consumers), announcer_(announcer) {}
  ~SensorPublisherAppManager() override;

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void StartTracking(fitness::CanonicalType type, uint8_t exercise) override;
  void StopTracking(fitness::CanonicalType type) override;

  bool exercise_announced() const { return exercise_announced_; }

 private:
  struct SensorState {
    const char* name;
    uint8_t sensor_type;
    uint64_t interval_ns;
    uint64_t latency_ns;
    std::atomic<uint32_t> handle{0};
    std::atomic<bool> subscribed{false};
  };
  SensorState* SensorFor(uint32_t canonical_type);
  void Start(SensorState& sensor);
  void Stop(SensorState& sensor);
  void HandleHeartRate(const void* data);
  void HandleSteps(const void* data);
  void HandleCadence(const void* data);

  Consumers consumers_;
  ExerciseAnnouncer& announcer_;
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
  SensorPublisherApp(sensor_publisher::Consumers consumers,
                     sensor_publisher::ExerciseAnnouncer& announcer);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  static sensor_publisher::SensorPublisherAppManager* manager();

 private:
  sensor_publisher::Consumers consumers_;
  sensor_publisher::ExerciseAnnouncer& announcer_;
};

}  // namespace chre
