#pragma once

// The health-metrics boundary of the fitness nanoapps: a provider nanoapp
// registers one consumer per canonical type and reports samples to it; the
// metrics library calls the provider back to start and stop tracking and to
// hand over persisted configuration. This is the narrow shape these
// nanoapps use; the metrics library implements it. All calls run on the
// provider nanoapp's event thread.

#include <cstdint>
#include <optional>
#include <span>

#include "pw_status/status.h"

namespace fitness {

// Canonical types of the metrics these nanoapps report.
enum class CanonicalType : uint32_t {
  kAbsoluteElevation = 101,
  kSpeed = 103,
  kPace = 104,
  kGroundContactTime = 106,
  kVerticalOscillation = 108,
  kVerticalRatio = 109,
  kStepLength = 110,
  kDistance = 302,
  kFloors = 304,
  kElevationGain = 305,
};

inline constexpr uint8_t kSampleValid = 5;

struct Sample {
  int64_t timestamp_ns;
  uint8_t status;
  float value;
};

class MetricConsumer {
 public:
  virtual ~MetricConsumer() = default;
  virtual CanonicalType type() const = 0;
  // One sample; `passive` says it also counts toward the all-day total.
  virtual pw::Status OnSample(const Sample& sample, bool passive) = 0;
  virtual pw::Status OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                              float average_segment, bool flag) = 0;
  // Samples between the two calls are sent together.
  virtual void StartAggregate() = 0;
  virtual void EndAggregate() = 0;
  // The exercise types the consumer supports (metrics-library numbering).
  virtual pw::Status ReportCapabilities(std::span<const uint8_t> exercise_types) = 0;
  // The configuration the library persists for this type; the span is read
  // when the library stores it.
  virtual pw::Status SetPersistentConfiguration(std::span<const uint8_t> bytes) = 0;
  // Totals of the running workout and segment, when known.
  virtual std::optional<float> WorkoutTotal() const = 0;
  virtual std::optional<uint64_t> WorkoutDurationS() const = 0;
  virtual std::optional<float> SegmentTotal() const = 0;
  virtual std::optional<uint64_t> SegmentDurationS() const = 0;
  // Asks the host for the geoid height at a position.
  virtual pw::Status SendPollGeoidHeight(int32_t latitude_e7, int32_t longitude_e7) = 0;
};

// The provider side: the metrics library calls these on the nanoapp.
class MetricsProvider {
 public:
  static constexpr size_t kMaxConsumers = 8;
  virtual ~MetricsProvider() = default;

  pw::Status RegisterConsumer(MetricConsumer& consumer);
  size_t consumer_count() const { return consumer_count_; }

  virtual void StartTracking(CanonicalType /*type*/, uint8_t /*exercise*/) {}
  virtual void StartTracking(CanonicalType type, uint8_t exercise, bool /*use_location*/) {
    StartTracking(type, exercise);
  }
  virtual void StopTracking(CanonicalType /*type*/) {}
  virtual void OnLastCall() {}
  virtual void OnPersistentConfiguration(CanonicalType /*type*/,
                                         std::span<const uint8_t> /*bytes*/) {}
  virtual void OnSetGeoidHeight(float /*height_m*/, float /*expiration_m*/, int32_t /*latitude_e7*/,
                                int32_t /*longitude_e7*/) {}

  // Every event the nanoapp handles passes here last (the library's own
  // host messages and timers).
  void HandleChreEvent(uint32_t /*sender*/, uint16_t /*type*/, const void* /*data*/) {}

 private:
  MetricConsumer* consumers_[kMaxConsumers] = {};
  size_t consumer_count_ = 0;
};

}  // namespace fitness
