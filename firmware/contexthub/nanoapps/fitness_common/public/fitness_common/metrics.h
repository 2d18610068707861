#pragma once

// The health-metrics boundary of the fitness nanoapps. Each manager is an
// `hmo::HealthMetricsProvider`: the health metrics library decodes the
// host's messages and calls the manager's hooks (tracking, persisted
// configuration, geoid height). The manager reports through the narrow
// `MetricConsumer` below, one per canonical type; the image gives it the
// library's consumers (`VolatileMetric`, `CumulativeMetric`), and every
// `MetricConsumer` names the library consumer the provider registers, so
// host commands reach every consumer the same way. All calls run on the
// provider nanoapp's event thread.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_consumer.h"
#include "hmo/protocol.h"
#include "hmo/volatile_consumer.h"
#include "pw_status/status.h"

namespace fitness {

// Canonical types of the metrics these nanoapps report (the library's
// numbers).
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

constexpr hmo::CanonicalType ToHmo(CanonicalType type) {
  return static_cast<hmo::CanonicalType>(type);
}
constexpr CanonicalType FromHmo(hmo::CanonicalType type) {
  return static_cast<CanonicalType>(type);
}
static_assert(ToHmo(CanonicalType::kDistance) == hmo::CanonicalType::CANONICAL_TYPE_DISTANCE);
static_assert(ToHmo(CanonicalType::kGroundContactTime) ==
              hmo::CanonicalType::CANONICAL_TYPE_GROUND_CONTACT_TIME);
static_assert(ToHmo(CanonicalType::kElevationGain) ==
              hmo::CanonicalType::CANONICAL_TYPE_ELEVATION_GAIN);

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
  // The library consumer the provider registers for this type.
  virtual hmo::HealthMetricsConsumer& consumer() = 0;
  // One sample; `passive` says it also counts toward the all-day total (for
  // a momentary metric: that a zero is left out of the statistics).
  virtual pw::Status OnSample(const Sample& sample, bool passive) = 0;
  virtual pw::Status OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                              float average_segment, bool flag) = 0;
  // Samples between the two calls are sent together.
  virtual void StartAggregate() = 0;
  virtual void EndAggregate() = 0;
  // The exercise types the consumer supports (metrics-library numbering;
  // the span must outlive the consumer).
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

// What every library-backed consumer does the same way: capabilities,
// persisted configuration, geoid polls, aggregation and the durations the
// library tracks from the host's commands.
class LibraryMetric : public MetricConsumer {
 public:
  CanonicalType type() const override { return FromHmo(base_.canonical_type()); }
  hmo::HealthMetricsConsumer& consumer() override { return base_; }
  void StartAggregate() override { base_.StartAggregate(); }
  void EndAggregate() override { base_.EndAggregate(); }
  pw::Status ReportCapabilities(std::span<const uint8_t> exercise_types) override;
  pw::Status SetPersistentConfiguration(std::span<const uint8_t> bytes) override;
  std::optional<uint64_t> WorkoutDurationS() const override;
  std::optional<uint64_t> SegmentDurationS() const override;
  pw::Status SendPollGeoidHeight(int32_t latitude_e7, int32_t longitude_e7) override;

 protected:
  explicit LibraryMetric(hmo::HealthMetricsConsumer& base) : base_(base) {}
  // The library's sample: CHRE time, the status as the accuracy, the value
  // in the metric's type (int metrics are rounded).
  template <typename T>
  static hmo::Sample<T> ToLibrary(const Sample& sample) {
    hmo::Sample<T> out;
    out.timestamp = static_cast<uint64_t>(sample.timestamp_ns);
    out.accuracy = sample.status;
    if constexpr (std::is_same_v<T, int>) {
      out.value = static_cast<int>(std::lround(sample.value));
    } else {
      out.value = sample.value;
    }
    return out;
  }

 private:
  hmo::HealthMetricsConsumer& base_;
  std::span<const uint8_t> exercise_types_;
};

// A momentary metric (speed, pace, step length, absolute elevation,
// running dynamics); no totals.
template <CanonicalType kType, typename BatchingParameters>
class VolatileMetric final : public LibraryMetric {
 public:
  using Library = hmo::VolatileHealthMetricsConsumer<ToHmo(kType), BatchingParameters>;
  using T = typename Library::T;

  VolatileMetric() : LibraryMetric(library_) {}

  pw::Status OnSample(const Sample& sample, bool skip_zero) override {
    library_.OnSample(ToLibrary<T>(sample), skip_zero);
    return pw::OkStatus();
  }
  pw::Status OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                      float average_segment, bool skip_zero) override {
    library_.OnSampleWithAverageStats(ToLibrary<T>(sample), static_cast<T>(average_workout),
                                      static_cast<T>(average_segment), skip_zero);
    return pw::OkStatus();
  }
  std::optional<float> WorkoutTotal() const override { return std::nullopt; }
  std::optional<float> SegmentTotal() const override { return std::nullopt; }
  const Library& library() const { return library_; }

 private:
  Library library_;
};

// A total (distance, floors, elevation gain): a passive sample counts into
// the all-day, workout and segment totals, any other only into the last
// two.
template <CanonicalType kType, typename BatchingParameters>
class CumulativeMetric final : public LibraryMetric {
 public:
  using Library = hmo::CumulativeHealthMetricsConsumer<ToHmo(kType), BatchingParameters>;
  using T = typename Library::T;

  CumulativeMetric() : LibraryMetric(library_) {}

  pw::Status OnSample(const Sample& sample, bool passive) override {
    if (passive) {
      library_.OnSample(ToLibrary<T>(sample));
    } else {
      library_.OnSampleWorkoutOnly(ToLibrary<T>(sample));
    }
    return pw::OkStatus();
  }
  // A total has no averages: the sample counts as a workout sample.
  pw::Status OnSampleWithAverageStats(const Sample& sample, float, float, bool) override {
    return OnSample(sample, false);
  }
  std::optional<float> WorkoutTotal() const override { return AsFloat(library_.workout_total()); }
  std::optional<float> SegmentTotal() const override { return AsFloat(library_.segment_total()); }
  const Library& library() const { return library_; }

 private:
  static std::optional<float> AsFloat(const std::optional<T>& total) {
    if (!total) return std::nullopt;
    return static_cast<float>(*total);
  }
  Library library_;
};

}  // namespace fitness
