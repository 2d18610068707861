#include "fitness_common/metrics.h"

#include <algorithm>

namespace fitness {
namespace {

constexpr uint64_t kNanosPerSecond = 1'000'000'000;

std::optional<uint64_t> Seconds(int64_t nanos) {
  if (nanos <= 0) return std::nullopt;
  return static_cast<uint64_t>(nanos) / kNanosPerSecond;
}

}  // namespace

pw::Status LibraryMetric::ReportCapabilities(std::span<const uint8_t> exercise_types) {
  exercise_types_ = exercise_types;
  return base_.ReportCapabilities([this](hmo::ExerciseType exercise) {
    const auto value = static_cast<uint32_t>(exercise);
    return std::any_of(exercise_types_.begin(), exercise_types_.end(),
                       [value](uint8_t supported) { return supported == value; });
  });
}

pw::Status LibraryMetric::SetPersistentConfiguration(std::span<const uint8_t> bytes) {
  return base_.SetPersistentConfigurationNow(std::as_bytes(bytes));
}

std::optional<uint64_t> LibraryMetric::WorkoutDurationS() const {
  return Seconds(base_.GetWorkoutDurationNanos());
}

std::optional<uint64_t> LibraryMetric::SegmentDurationS() const {
  return Seconds(base_.GetSegmentDurationNanos());
}

pw::Status LibraryMetric::SendPollGeoidHeight(int32_t latitude_e7, int32_t longitude_e7) {
  base_.SendPollGeoidHeight(latitude_e7, longitude_e7);
  return pw::OkStatus();
}

}  // namespace fitness
