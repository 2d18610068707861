#pragma once

// A consumer that records, for the nanoapp tests that check what a manager
// reports without the library's batching and host protocol, the samples the
// recording consumers were given, and the library's forms of what the tests
// hand a manager's hooks.

#include <cstdint>
#include <span>
#include <vector>

#include "fitness_common/metrics.h"
#include "pw_bytes/span.h"

namespace fitness {

// A consumer that keeps what it is given: every sample (with its flags) is
// handed to the sink the owner installs, and the capabilities and the
// persistent configuration are kept for inspection. Workout totals are
// what the owner sets. The provider registers its plain library consumer,
// which follows the host's tracking commands.
class RecordingConsumer : public MetricConsumer {
 public:
  struct Record {
    CanonicalType type;
    Sample sample;
    bool passive;
    bool with_averages;
    float average_workout;
    float average_segment;
  };
  using Sink = void (*)(const Record& record);
  static constexpr size_t kMaxConfigBytes = 4000;
  static constexpr size_t kMaxCapabilities = 100;

  explicit RecordingConsumer(CanonicalType type) : type_(type), base_(ToHmo(type)) {}

  // Where every consumer's samples go (process-wide; none by default).
  static void SetSink(Sink sink) { sink_ = sink; }

  CanonicalType type() const override { return type_; }
  hmo::HealthMetricsConsumer& consumer() override { return base_; }
  pw::Status OnSample(const Sample& sample, bool passive) override;
  pw::Status OnSampleWithAverageStats(const Sample& sample, float average_workout,
                                      float average_segment, bool flag) override;
  void StartAggregate() override { ++aggregates_started_; }
  void EndAggregate() override { ++aggregates_ended_; }
  pw::Status ReportCapabilities(std::span<const uint8_t> exercise_types) override;
  pw::Status SetPersistentConfiguration(std::span<const uint8_t> bytes) override;
  std::optional<float> WorkoutTotal() const override { return workout_total; }
  std::optional<uint64_t> WorkoutDurationS() const override { return workout_duration_s; }
  std::optional<float> SegmentTotal() const override { return segment_total; }
  std::optional<uint64_t> SegmentDurationS() const override { return segment_duration_s; }
  pw::Status SendPollGeoidHeight(int32_t latitude_e7, int32_t longitude_e7) override;

  std::span<const uint8_t> capabilities() const { return {capabilities_, capability_count_}; }
  std::span<const uint8_t> persistent_configuration() const { return {config_, config_size_}; }
  size_t geoid_polls() const { return geoid_polls_; }
  size_t aggregates_started() const { return aggregates_started_; }
  size_t aggregates_ended() const { return aggregates_ended_; }

  std::optional<float> workout_total;
  std::optional<uint64_t> workout_duration_s;
  std::optional<float> segment_total;
  std::optional<uint64_t> segment_duration_s;

 private:
  static inline Sink sink_ = nullptr;
  CanonicalType type_;
  hmo::HealthMetricsConsumer base_;
  uint8_t capabilities_[kMaxCapabilities] = {};
  size_t capability_count_ = 0;
  uint8_t config_[kMaxConfigBytes] = {};
  size_t config_size_ = 0;
  size_t geoid_polls_ = 0;
  size_t aggregates_started_ = 0;
  size_t aggregates_ended_ = 0;
};

namespace testing {

// Samples given to any RecordingConsumer since the last Clear.
std::vector<RecordingConsumer::Record>& Samples();
void ClearSamples();
// Installs the sink that fills Samples() (and the harness's CapturedSamples).
void CaptureSamples();
std::vector<RecordingConsumer::Record> SamplesOf(CanonicalType type);

inline hmo::ExerciseType Exercise(uint8_t exercise) {
  return static_cast<hmo::ExerciseType>(exercise);
}
inline pw::ConstByteSpan AsBytes(const std::vector<uint8_t>& bytes) {
  return std::as_bytes(std::span<const uint8_t>(bytes));
}

}  // namespace testing
}  // namespace fitness
